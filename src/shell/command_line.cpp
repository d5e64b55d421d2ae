// SPDX-License-Identifier: MIT
#include "shell/command_line.h"

#include "format/messages.h"
#include "platform/paths.h"

namespace vek {

// Turns a command text or the argument words into a Command, and supplies the texts for usage
// errors and help. ParseCommandText is the base parser: the first two characters choose the kind,
// and the argument is split into folder and archive name. ParseCommandWords joins its words, runs
// them through that parser, and replaces the split where the word boundaries tell more than spaces
// can. UsageErrorText then judges the Command together with the text it came from. Nothing is kept
// between calls.
Command ParseCommandText(std::string_view text) {
  Command command;
  if (text.empty()) return command;
  // Everything after the first space; nothing when there is none or the text starts with it.
  std::size_t space = text.find(' ');
  // A space at the very end gives an empty argument, since substr accepts a start equal to the
  // length.
  std::string_view argument =
      space != std::string_view::npos && space > 0 ? text.substr(space + 1) : std::string_view();
  // Only these two characters are compared, so a one-character text matches no command and stays
  // kNone.
  std::string_view prefix = text.substr(0, 2);
  if (prefix == "AC") {
    command.kind = Command::Kind::kPack;
    command.folder = std::string(argument);
  } else if (prefix == "AD" || prefix == "AT" || prefix == "AL" || prefix == "AR") {
    command.kind = prefix == "AD"   ? Command::Kind::kRestore
                   : prefix == "AT" ? Command::Kind::kTest
                   : prefix == "AL" ? Command::Kind::kList
                                    : Command::Kind::kRecover;
    // The last space divides, so a folder may contain spaces but an archive name may not: "AD /my
    // data/ x.z" gives "/my data/" and "x.z". With a trailing space, as in "AD /srv/ ", the
    // archive name comes out empty, which UsageErrorText reports as missing.
    std::size_t last = argument.rfind(' ');
    if (last != std::string_view::npos) {
      command.folder = std::string(argument.substr(0, last));
      command.archiveName = std::string(argument.substr(last + 1));
    } else {
      // One word is the archive's path; the folder is its directory part, so the two joined
      // again are the word itself.
      const std::string path(argument);
      command.folder = DirectoryOf(path);
      command.archiveName = FileNameOf(path);
    }
  }
  return command;
}

namespace {

// Decides both whether ParseCommandWords may use words as given and whether UsageErrorText demands
// an archive name; a new kind that reads an archive has to be added here.
bool IsReadingCommand(Command::Kind kind) {
  return kind == Command::Kind::kRestore || kind == Command::Kind::kTest ||
         kind == Command::Kind::kList || kind == Command::Kind::kRecover;
}

}  // namespace

// The joined text is parsed first in every case, because the kind comes from there. The Command
// holds its own strings, so it outlives the local text.
Command ParseCommandWords(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += ' ';
    text += words[i];
  }
  Command command = ParseCommandText(text);
  // Two words are a command and an archive path, three a command, folder and archive name. With
  // four, such as "AD", "/my", "data/", "x.z", the joined text's last space still yields the
  // folder "/my data/". A space inside the first word means it carries arguments of its own, so
  // the joined parse stands.
  const bool asGiven = (words.size() == 2 || words.size() == 3) &&
                       words[0].find(' ') == std::string::npos && IsReadingCommand(command.kind);
  if (!asGiven) return command;
  // Overwrites a split that may have cut a path at a space: for "AD" and "/my data/x.z" the joined
  // text gave the folder "/my" and the name "data/x.z".
  if (words.size() == 2) {
    command.folder = DirectoryOf(words[1]);
    command.archiveName = FileNameOf(words[1]);
  } else {
    command.folder = words[1];
    command.archiveName = words[2];
  }
  return command;
}

// `command` must be the result of parsing this same `text`, as the messages quote from the text
// and the choice between them rests on the command.
std::string UsageErrorText(std::string_view text, const Command& command) {
  if (command.kind == Command::Kind::kNone) {
    // The first word as it stands: up to the first space after any leading ones.
    const std::size_t start = text.find_first_not_of(' ');
    // For " ZZ top" start is 1 and end is 3, so " ZZ" is quoted with its leading space. A text of
    // spaces alone is quoted whole, and so is a single word, where find returns npos.
    const std::size_t end = start == std::string_view::npos ? text.size() : text.find(' ', start);
    return std::string(kUnknownCommandPrefix) + std::string(text.substr(0, end)) + kTryHelpSuffix;
  }
  // The first two characters are the command's name here, since ParseCommandText sets a reading
  // kind for no other beginning.
  if (IsReadingCommand(command.kind) && command.archiveName.empty())
    return std::string(kMissingArchivePrefix) + std::string(text.substr(0, 2)) + kTryHelp;
  // Packing with an empty folder also ends here and counts as runnable.
  return "";
}

// Both help texts start with this line and add the newline themselves.
std::string UsageLine() {
  return "usage: vekcompress AC <folder> | vekcompress AD|AT|AL|AR [<folder>] <archive>";
}

// The adjacent literals form one string, so each line needs its own \n. In the schtasks line the
// source's four backslashes print as two, which Windows quoting reads as one backslash before the
// closing quote.
std::string HelpText() {
  return UsageLine() +
         "\n"
         "  AC <folder>            pack the folder's data files into "
         "<folder>ArchiveData-yyyymmdd.z,\n"
         "                           read back whole before it is stored (no AT needed)\n"
         "                           vekcompress AC /srv/data/\n"
         "  AD <folder> <archive>  restore the members of <folder><archive> into the folder\n"
         "                           (an absolute <archive> is read where it is)\n"
         "                           vekcompress AD /srv/data/ ArchiveData-20261222.z\n"
         "                           vekcompress AD /tmp/check/ /srv/data/ArchiveData-20261222.z\n"
         "  AD <archive>           the same, into the archive's own folder\n"
         "                           vekcompress AD /srv/data/ArchiveData-20261222.z\n"
         "  AT [<folder>] <archive>  test the archive as restoring reads it; writes nothing\n"
         "                           vekcompress AT /srv/data/ArchiveData-20261222.z\n"
         "  AL [<folder>] <archive>  list the members: raw bytes, stored bytes, name\n"
         "                           vekcompress AL /srv/data/ArchiveData-20261222.z\n"
         "  AR [<folder>] <archive>  recover a damaged archive: restore every whole member as AD\n"
         "                           does, read on past the damage, name each member lost;\n"
         "                           a missing <folder> is created\n"
         "                           vekcompress AR /tmp/check/ /srv/data/ArchiveData-20261222.z\n"
         "  -h, --help             show this help\n"
         "  -V, --version          show the version and the block codec\n"
         "Every night (the job keeps the newest 14 archives; see vekcompress-nightly(1)):\n"
         "  systemd:  systemctl enable --now vekcompress-nightly@$(systemd-escape --path "
         "/srv/data).timer\n"
         "  crontab:  30 2 * * * /usr/bin/vekcompress-nightly /srv/data/\n"
         "  Windows:  schtasks /Create /TN vekcompress /SC DAILY /ST 02:30 /TR "
         "\"C:\\vekcompress\\vekcompress.exe AC C:\\Data\\\\\"\n"
         "Exit status: 0 done without a message (a warning of a member's name aside),\n"
         "  1 a message was shown, 2 usage,\n"
         "  128 + the signal when a signal stopped the run (130 Ctrl-C, 143 SIGTERM).\n";
}

// Written for a message box's proportional font as much as for a console: no columns lined up
// with spaces, each command and its example on lines of their own.
std::string WindowsHelpText() {
  // Only the usage line is shared with HelpText, so a change to a command's description has to be
  // made in both texts.
  return UsageLine() +
         "\n"
         "\n"
         "AC <folder>: pack the folder's data files into <folder>ArchiveData-yyyymmdd.z, read "
         "back whole before it is stored (no AT needed).\n"
         "Example: vekcompress AC C:\\Data\\\n"
         "\n"
         "AD <folder> <archive>: restore the members of <folder><archive> into the folder; an "
         "absolute <archive> (C:\\..., \\\\server\\share\\...) is read where it is.\n"
         "Example: vekcompress AD C:\\Data\\ ArchiveData-20261222.z\n"
         "Example: vekcompress AD C:\\Check\\ C:\\Data\\ArchiveData-20261222.z\n"
         "\n"
         "AD <archive>: the same, into the archive's own folder.\n"
         "Example: vekcompress AD C:\\Data\\ArchiveData-20261222.z\n"
         "\n"
         "AT [<folder>] <archive>: test the archive as restoring reads it; writes nothing.\n"
         "Example: vekcompress AT C:\\Data\\ArchiveData-20261222.z\n"
         "\n"
         "AL [<folder>] <archive>: list the members: raw bytes, stored bytes, name.\n"
         "Example: vekcompress AL C:\\Data\\ArchiveData-20261222.z\n"
         "\n"
         "AR [<folder>] <archive>: recover a damaged archive: restore every whole member as AD "
         "does, read on past the damage, name each member lost.\n"
         "Example: vekcompress AR C:\\Check\\ C:\\Data\\ArchiveData-20261222.z\n"
         "\n"
         "-h, --help: show this help. -V, --version: show the version and the block codec.\n"
         "\n"
         "Every night, from the Task Scheduler (the doubled backslash keeps the folder's last one "
         "from escaping the quote):\n"
         "schtasks /Create /TN vekcompress /SC DAILY /ST 02:30 /TR "
         "\"C:\\vekcompress\\vekcompress.exe AC C:\\Data\\\\\"\n"
         "\n"
         "Exit status: 0 done without a message (a warning of a member's name aside), 1 a message "
         "was shown, 2 usage, 130 Ctrl-C or 149 Ctrl-Break stopped the run.\n";
}

}  // namespace vek
