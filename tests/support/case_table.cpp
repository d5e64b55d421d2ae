// SPDX-License-Identifier: MIT
#include "support/case_table.h"

#include <vector>

namespace vek::test {
namespace {

// Turns free text into a test name in one pass over its bytes: TestNameOf gathers letters and
// digits into a word, and each other byte except an apostrophe ends that word, then adds a word of
// its own from WordFor unless IsSeparator takes it for mere spacing.
bool IsAsciiAlnum(unsigned char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

bool IsSeparator(unsigned char ch) {
  switch (ch) {
    case ' ':
    case ',':
    case '-':
    case '_':
    case '(':
    case ')':
    case '"':
      return true;
    default:
      return false;
  }
}

// The word for a character that tells names apart.
std::string WordFor(unsigned char ch) {
  switch (ch) {
    case ' ':
      return "space";
    case '.':
      return "dot";
    case '/':
      return "slash";
    case '\\':
      return "backslash";
    case ':':
      return "colon";
    case '<':
      return "lt";
    case '>':
      return "gt";
    case '?':
      return "question";
    case '*':
      return "star";
    case '|':
      return "bar";
    case '+':
      return "plus";
    case '=':
      return "equals";
    case '~':
      return "tilde";
    case '{':
      return "lbrace";
    case '}':
      return "rbrace";
    default: {
      const char* hex = "0123456789ABCDEF";
      return std::string{'x', hex[ch >> 4], hex[ch & 0xF]};
    }
  }
}

}  // namespace

std::string TestNameOf(std::string_view what) {
  std::vector<std::string> words;
  std::string word;
  // Empty words are dropped, so separators in a row leave a single underscore: "a, b" becomes a_b,
  // and an empty text gives an empty name.
  const auto endWord = [&words, &word] {
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (std::size_t i = 0; i < what.size(); ++i) {
    // Unsigned, because a byte from 0x80 up could otherwise be negative and make WordFor index
    // outside its digits; 0xE9 has to give indexes 14 and 9.
    const auto ch = static_cast<unsigned char>(what[i]);
    if (IsAsciiAlnum(ch)) {
      word += static_cast<char>(ch);
      continue;
    }
    if (ch == '\'') continue;  // "folder's" is one word
    endWord();
    const bool atAnEnd = i == 0 || i + 1 == what.size();
    if (!IsSeparator(ch) || (ch == ' ' && atAnEnd)) words.push_back(WordFor(ch));
  }
  endWord();
  std::string name;
  for (const std::string& w : words)
    name += (name.empty() ? "" : "_") + w;
  return name;
}

}  // namespace vek::test
