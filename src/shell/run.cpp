#include "shell/run.h"

#include <exception>

#include "pack/archive_builder.h"
#include "platform/notice.h"
#include "platform/status_line.h"
#include "restore/archive_restorer.h"
#include "shell/command_line.h"
#include "shell/version.h"
#include "shell/window.h"

namespace vek {

int RunCommandText(const std::string& text, int threads) {
  if (text == "-h" || text == "--help") {
    WriteStdout(HelpText());
    return kExitOk;
  }
  if (text == "-V" || text == "--version") {
    WriteStdout(VersionText());
    return kExitOk;
  }
  Command command = ParseCommandText(text);
  if (command.kind == Command::Kind::kNone) {
    WriteStderr(UsageLine() + "\n");
    return kExitUsage;
  }
  Form form = LoadCompressForm();
  // The label is shown as a status line when stderr is a terminal.
  std::unique_ptr<StatusLine> status = StatusLineForStderr();
  if (status) {
    status->SetLabel(form.laLabel.text);
    form.laLabel.onTextChanged = [&status](const std::string& t) { status->SetLabel(t); };
  }
  const int noticesBefore = NoticeCount();
  bool ended = false;
  try {
    if (command.kind == Command::Kind::kPack) {
      CompressFilesIntoArchive(
          command.folder, [&form](const std::string& t) { form.laLabel.SetText(t); }, threads,
          status.get());
    } else {
      UnCompressArchive(command.folder, command.archiveName, threads, status.get());
    }
  } catch (const std::exception& e) {
    ShowNotice(e.what());
    ended = true;
  } catch (...) {
    ShowNotice("unknown run-time failure");
    ended = true;
  }
  status.reset();  // erases the status line
  UnloadForm(form);
  return ended || NoticeCount() != noticesBefore ? kExitFailed : kExitOk;
}

}  // namespace vek
