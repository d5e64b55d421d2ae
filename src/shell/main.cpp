// vekcompress: packs a folder's data files into the day's archive, or restores them.
#include "codec/worker_pool.h"
#include "platform/process.h"
#include "shell/run.h"

int main(int argc, char** argv) {
  return vek::RunCommandText(vek::ProcessCommandText(argc, argv), vek::DefaultThreadCount());
}
