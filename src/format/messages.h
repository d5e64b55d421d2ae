// SPDX-License-Identifier: MIT
// The program's fixed messages about packing, restoring and the nightly job, each written once. The
// texts are shown exactly as they stand, misspellings included: users and scripts match on them.
// Where a message is followed by a value (a path, a status), the value comes right after the text.
#pragma once

namespace vek {

// A name field reached FileNameLimit bytes without its zero byte.
inline constexpr const char* kFilenameOverrun = "filename overrun";

// A data file could not be read to its end while it was packed.
inline constexpr const char* kInputReadError = "Error reading archive input file.";
// The detail after kInputReadError for a data file that changed every time it was read.
inline constexpr const char* kChangedWhilePacked = "changed while it was packed";
// Why a data file that was there at the run's start was not packed: nothing is at its name.
inline constexpr const char* kVanishedDuringPack = "it vanished during the pack";
// Follows a failed data file's path on the line after its message, then ": " and the reason.
inline constexpr const char* kLeftOutOfTheArchive = "left out of the archive";
// What became of the day's archive when the pack stored none, after its path.
inline constexpr const char* kNotStoredOlderKept = "not stored; the older archive is kept";
inline constexpr const char* kNotStoredNoneThere = "not stored; there was none";
// After the archive's path: a stop signal came once the archive had taken its place.
inline constexpr const char* kStoredBeforeStop = "stored; the stop signal came after the store";
// A block could not be compressed; the codec's status follows in decimal.
inline constexpr const char* kCompressErrorPrefix = "Error compressing archive. Returned ";
// The archive could not take a member's bytes, or could not be completed and stored.
inline constexpr const char* kArchiveWriteError = "Error writing compressed archive.";
// The day's archive could not be created; its path follows.
inline constexpr const char* kArchiveCreateErrorPrefix = "Couldn't open the archive ";

// The archive to restore could not be opened.
inline constexpr const char* kArchiveOpenError = "fopen failed";
// A member's marker is neither of the two markers.
inline constexpr const char* kArchiveCorrupted = "The achive file is corrupted and cannot be read.";
// A member's output file could not be created.
inline constexpr const char* kOutputOpenError = "Can't open archive file";
// A member could not be read, inflated or written out whole.
inline constexpr const char* kArchiveReadError = "Error reading archive file";
// After "<archive>: member <n> (<name>): " for a member whose name is none of the data files'.
inline constexpr const char* kNotADataFileName =
    "not one of the data files' names; the name may be damaged";
// After "<archive>: member <n> (<name>) restored as <data file name>: " when recovering gave a
// member back the data file name its stored name differs from in one character.
inline constexpr const char* kNameWasDamaged = "its name was damaged";
// Shown once after the message of the member that stopped a restore.
inline constexpr const char* kMemberFailed = "UnCompressStreamIntoFiles failed";

// The nightly job's own lines. Each is one line: a path or folder comes first where the
// constant starts with ": ", or right after the text where it ends in a space.
//
// An archive that does not test sound; the test's lines follow, joined by "; ".
inline constexpr const char* kNightDamaged = ": damaged: ";
// An archive the pack stored with a member left out; the members follow, then kNightLeftOut.
inline constexpr const char* kNightIncomplete = ": incomplete: ";
inline constexpr const char* kNightLeftOut = " left out";
// An archive name whose date is no calendar date; the date follows, then kNightNotADate.
inline constexpr const char* kNightNotCounted = ": not counted: ";
inline constexpr const char* kNightNotADate = " is not a date";
inline constexpr const char* kNightAfterTomorrow = ": not counted: dated after tomorrow";
// An archive that could not be removed; the system's reason follows.
inline constexpr const char* kNightNotRemoved = ": not removed: ";
// The second copy could not be made; the copy folder comes first, the reason follows.
inline constexpr const char* kNightCopyFailed = ": copy failed: ";
inline constexpr const char* kNightNoSuchFolder = "no such folder";
inline constexpr const char* kNightCopyNotSound = "the copy does not test sound: ";
inline constexpr const char* kNightOthersMayWrite =
    "other users may replace files in it (it is writable by them and has no sticky bit)";
// The copy folder, then kNightSameDisk, the data folder, then kNightSameDiskWhy.
inline constexpr const char* kNightSameDisk = " is on the same disk as ";
inline constexpr const char* kNightSameDiskWhy = ": the second copy would not survive that disk";
// Another run of the job held the data folder for the whole wait; the folder follows.
inline constexpr const char* kNightBusy = "another night is running on ";

// A usage error: a command text that names no command gets kUnknownCommandPrefix, its first
// word and kTryHelpSuffix ("unknown command 'ad'; try --help"); a reading command without an
// archive gets kMissingArchivePrefix, the command and kTryHelp ("missing archive after AD;
// try --help").
inline constexpr const char* kUnknownCommandPrefix = "unknown command '";
inline constexpr const char* kTryHelpSuffix = "'; try --help";
inline constexpr const char* kMissingArchivePrefix = "missing archive after ";
inline constexpr const char* kTryHelp = "; try --help";

}  // namespace vek
