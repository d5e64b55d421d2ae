// SPDX-License-Identifier: MIT
// vekcompress: packs a folder's data files into the day's archive, or restores them.
#include "platform/process.h"
#include "platform/threads.h"
#include "shell/run.h"

int main(int argc, char** argv) {
  vek::PrepareProcess();
  return vek::RunCommandLine(vek::ProcessCommandText(argc, argv),
                             vek::ProcessCommandWords(argc, argv), vek::ThreadCountToUse());
}
