// vekcompress: packs a folder's data files into the day's archive, or restores them.
#include "codec/worker_pool.h"
#include "shell/command_line.h"
#include "shell/run.h"

int main(int argc, char** argv) {
  return vek::RunCommandText(vek::JoinArguments(argc, argv), vek::DefaultThreadCount());
}
