// SPDX-License-Identifier: MIT
#include "shell/command_line.h"

namespace vek {
namespace {

// Byte offset of the character at 0-based character index `chars` (or the text's size).
std::size_t OffsetOfChar(std::string_view text, std::size_t chars) {
  std::size_t i = 0;
  while (i < text.size() && chars > 0) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
      ++i;
    --chars;
  }
  return i;
}

std::size_t CharCount(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

}  // namespace

Command ParseCommandText(std::string_view text) {
  Command command;
  if (text.empty()) return command;
  std::size_t space = text.find(' ');
  // p: the 1-based character position of the first space, 0 when there is none.
  std::size_t p = space == std::string_view::npos ? 0 : CharCount(text.substr(0, space)) + 1;
  std::string_view argument = p > 1 ? text.substr(space + 1) : std::string_view();
  std::string_view prefix = text.substr(0, 2);
  if (prefix == "AC") {
    command.kind = Command::Kind::kPack;
    command.folder = std::string(argument);
  } else if (prefix == "AD" || prefix == "AT" || prefix == "AL") {
    command.kind = prefix == "AD"   ? Command::Kind::kRestore
                   : prefix == "AT" ? Command::Kind::kTest
                                    : Command::Kind::kList;
    std::size_t last = argument.rfind(' ');
    if (last != std::string_view::npos) {
      command.folder = std::string(argument.substr(0, last));
      command.archiveName = std::string(argument.substr(last + 1));
    } else if (p > 0) {
      // Characters 1 to p - 1 of the argument text are the folder, p + 1 onwards the name.
      command.folder = std::string(argument.substr(0, OffsetOfChar(argument, p - 1)));
      command.archiveName = std::string(argument.substr(OffsetOfChar(argument, p)));
    }
  }
  return command;
}

std::string UsageLine() {
  return "usage: vekcompress AC <folder> | vekcompress AD|AT|AL <folder> <archive>";
}

std::string HelpText() {
  return UsageLine() +
         "\n"
         "  AC <folder>            pack the folder's data files into "
         "<folder>ArchiveData-yyyymmdd.z,\n"
         "                           read back whole before it is stored (no AT needed)\n"
         "                           vekcompress AC /srv/data/\n"
         "  AD <folder> <archive>  restore the members of <folder><archive> into the folder\n"
         "                           vekcompress AD /srv/data/ ArchiveData-20261222.z\n"
         "  AT <folder> <archive>  test the archive as restoring reads it; writes nothing\n"
         "                           vekcompress AT /srv/data/ ArchiveData-20261222.z\n"
         "  AL <folder> <archive>  list the members: raw bytes, stored bytes, name\n"
         "                           vekcompress AL /srv/data/ ArchiveData-20261222.z\n"
         "  -h, --help             show this help\n"
         "  -V, --version          show the version and the block codec\n"
         "Every night (the job keeps the newest 14 archives; see vekcompress-nightly(1)):\n"
         "  systemd:  systemctl enable --now vekcompress-nightly@$(systemd-escape --path "
         "/srv/data).timer\n"
         "  crontab:  30 2 * * * /usr/bin/vekcompress-nightly /srv/data/\n"
         "  Windows:  schtasks /Create /TN vekcompress /SC DAILY /ST 02:30 /TR "
         "\"C:\\vekcompress\\vekcompress.exe AC C:\\Data\\\\\"\n"
         "Exit status: 0 done without a message, 1 a message was shown, 2 usage,\n"
         "  128 + the signal when a signal stopped the run (130 Ctrl-C, 143 SIGTERM).\n";
}

}  // namespace vek
