// SPDX-License-Identifier: MIT
// The data files' names: which names are theirs, and which one a damaged name stands for.
#include "format/data_files.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

TEST(DataFileNamesTest, ThirteenNamesInThePacksOrder) {
  const std::vector<std::string>& names = DataFileNames();
  ASSERT_EQ(names.size(), 13U);
  EXPECT_EQ(names.front(), "DatabaseArchive.dat");
  EXPECT_EQ(names[4], "CableBoxArchive9.dat");
  EXPECT_EQ(names.back(), "CableBoxArchive1.dat");
  for (const std::string& name : names)
    EXPECT_TRUE(IsDataFileName(name)) << name;
  for (const char* other : {"modeldata.dat", "ModelData.da", "ModelData.dat ", "", "x.z"})
    EXPECT_FALSE(IsDataFileName(other)) << other;
}

TEST(DataFileNamesTest, ADamagedNameStandsForTheOneDataNameItIsOneCharacterFrom) {
  const std::pair<const char*, const char*> cases[] = {
      {"MoDelData.dat", "ModelData.dat"},  // one bit of one byte
      {"ModelData.daT", "ModelData.dat"},  // the last character
      {"Model\xC3\xA4"
       "ata.dat",
       "ModelData.dat"},  // one character of two bytes (U+00E4)
      {"VekArchive.cnF", "VekArchive.cnf"},
      {"CableBoxArchive0.dat", ""},  // nine data names fit
      {"MoDelDaTa.dat", ""},         // two characters
      {"ModelData.dat", ""},         // a data name itself
      {"ModelData.da", ""},          // one character fewer
      {"ModelData.datt", ""},        // one more
      {"", ""},
  };
  for (const auto& [name, fit] : cases)
    EXPECT_EQ(DataFileNameOneOff(name), fit) << name;
}

}  // namespace
}  // namespace vek
