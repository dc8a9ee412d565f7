#include "support/file-names.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(IsUsableNameTest, FollowsTheStrictestPlatform) {
  struct Case {
    const char* name;
    bool usable;
  };
  const Case cases[] = {
      {"report.txt", true},
      {"a b", true},
      {"", false},
      {".", false},
      {"..", false},
      {"...x", true},
      {"a<b", false},
      {"a>b", false},
      {"a:b", false},
      {"a\"b", false},
      {"a/b", false},
      {"a\\b", false},
      {"a|b", false},
      {"a?b", false},
      {"a*b", false},
      {"a\tb", false},
      {"a\x01\x62", false},
      {"trailing.", false},
      {"trailing ", false},
      {" leading", true},
      {"CON", false},
      {"con", false},
      {"Con.txt", false},
      {"nul.tar.gz", false},
      {"PRN", false},
      {"aux", false},
      {"COM1", false},
      {"lpt9.log", false},
      {"COM0", true},
      {"COM10", true},
      {"CONSOLE", true},
      {"xcon", true},
      // 文库: GBK, fine.
      {"\xCE\xC4\xBF\xE2", true},
      // A double-byte character whose trailing byte is 0x5C or 0x7C is no separator.
      {"\x95\x5C", true},
      {"\x81\x7C\x61", true},
      // A lone lead byte at the end, or a lead byte before a control byte: not GBK.
      {"abc\xB0", false},
      {"\xB0\x0A", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUsableName(c.name), c.usable) << "name: " << c.name;
  }
}

}  // namespace
}  // namespace tessaly
