// SPDX-License-Identifier: MIT
// vekcompress-nightly: packs a folder into the day's archive, keeps a tested second copy and
// the newest sound archives.
#include "nightly/nightly_job.h"
#include "platform/notice.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "shell/nightly_run.h"

int main(int argc, char** argv) {
  vek::PrepareProcess();
  const vek::NightlyStreams streams{[](const std::string& text) { (void)vek::WriteStdout(text); },
                                    [](const std::string& text) { vek::WriteStderr(text); }};
  return vek::RunNightlyWords(vek::ProcessArguments(argc, argv), vek::EnvironmentValue,
                              vek::ThreadCountToUse(), streams, vek::kNightLockWaitMilliseconds);
}
