/*
 * Flattens the argument words into one text, unquoted.
 */
#include "platform/process.h"

namespace vek {

std::string ProcessCommandText(int argc, const char* const* argv) {
  std::string text;
  // An argc below 2 leaves the text empty.
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

}  // namespace vek
