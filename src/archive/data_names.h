// SPDX-License-Identifier: MIT
// Members whose names are none of the data files': the pack stores only those, so another name
// is damage to be told, and recovering may give such a member back the name it lost.
#pragma once

#include <string>

#include "platform/streams.h"

namespace vek {

// The warning for member `member` (counted from 1) of the archive at `archivePath`, named
// `name`: "<archive>: member <n> (<name>): " + kNotADataFileName, the name shown as a
// terminal may take it.
std::string NotADataFileNameWarning(const std::string& archivePath, int member,
                                    const std::string& name);

// The data file name a recovering walk restores the member named `name` under: the one data
// name that `name` differs from in one character (DataFileNameOneOff), when the name field of
// that data name (its bytes and the zero byte) occurs nowhere in `archive`, so that no other
// member can have it. "" when `name` is a data name, when no single one fits, when the field
// occurs, and when the archive cannot be searched (it cannot seek). Reads the archive and
// leaves its position as it found it (false from the seek back leaves it anywhere and gives "").
std::string DataNameForDamagedName(FileHandle archive, const std::string& name);

}  // namespace vek
