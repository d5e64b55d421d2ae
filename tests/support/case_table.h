// SPDX-License-Identifier: MIT
// Rows of the parameterised tests' case tables, and the names of their instances.
//
// GoogleTest copies every row of a table while the tests register, which it does even when the
// binary only lists them. A row whose data takes building (archives to compress, members to
// lay out) therefore holds what it tests and the recipe for its data, and the recipe runs the
// first time a test asks for the case: registering and listing build nothing, and a test
// process (ctest runs each test in one of its own) builds only the row it runs.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace vek::test {

// One row: `what` it tests, and its `Case`, made by the recipe on first use.
template <typename Case>
class LazyCase {
 public:
  LazyCase(std::string what, std::function<Case()> make)
      : what_(std::move(what)), made_(std::make_shared<Made>(std::move(make))) {}

  const std::string& what() const { return what_; }
  // The case, made on the first call from whichever thread asks first; later calls and every
  // copy of the row share it.
  const Case& get() const {
    Made& m = *made_;
    std::call_once(m.once, [&m] { m.value.emplace(m.make()); });
    return *m.value;
  }

 private:
  struct Made {
    explicit Made(std::function<Case()> recipe) : make(std::move(recipe)) {}
    std::function<Case()> make;
    std::once_flag once;
    std::optional<Case> value;
  };
  std::string what_;
  std::shared_ptr<Made> made_;
};

// GoogleTest prints a parameter where a test fails and in the listing: the row's `what`,
// without making its case.
template <typename Case>
void PrintTo(const LazyCase<Case>& row, std::ostream* os) {
  *os << row.what();
}

// `what` as a valid GoogleTest name, readable and distinct for distinct texts of the tables.
// ASCII letters and digits stay (an apostrophe is dropped: "folder's" is folders); spaces,
// commas, hyphens, underscores, brackets and double quotes only separate words, but a space at
// either end is the word "space" ("a " is a_space); every other character is a word that
// names it ("../x" is dot_dot_slash_x, the byte 0xE9 is xE9); the words are joined by '_'.
// GoogleTest itself refuses, when the tests register, a name that two rows of a table share.
std::string TestNameOf(std::string_view what);

template <typename Row>
std::string_view WhatOf(const Row& row) {
  return row.what;
}
template <typename Case>
std::string_view WhatOf(const LazyCase<Case>& row) {
  return row.what();
}

// The name generator of INSTANTIATE_TEST_SUITE_P: each instance named after its row's `what`.
struct NameFromWhat {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return TestNameOf(WhatOf(info.param));
  }
};

}  // namespace vek::test
