#include "shell/run.h"

#include <exception>

#include "pack/archive_builder.h"
#include "platform/notice.h"
#include "restore/archive_restorer.h"
#include "shell/command_line.h"
#include "shell/window.h"

namespace vek {

int RunCommandText(const std::string& text, int threads) {
  if (text == "-h" || text == "--help") {
    WriteStdout(UsageLine() + "\n");
    return kExitOk;
  }
  Command command = ParseCommandText(text);
  if (command.kind == Command::Kind::kNone) {
    WriteStderr(UsageLine() + "\n");
    return kExitUsage;
  }
  Form form = LoadCompressForm();
  const int noticesBefore = NoticeCount();
  bool ended = false;
  try {
    if (command.kind == Command::Kind::kPack) {
      CompressFilesIntoArchive(
          command.folder, [&form](const std::string& t) { form.laLabel.SetText(t); }, threads);
    } else {
      UnCompressArchive(command.folder, command.archiveName, threads);
    }
  } catch (const std::exception& e) {
    ShowNotice(e.what());
    ended = true;
  } catch (...) {
    ShowNotice("unknown run-time failure");
    ended = true;
  }
  UnloadForm(form);
  return ended || NoticeCount() != noticesBefore ? kExitFailed : kExitOk;
}

}  // namespace vek
