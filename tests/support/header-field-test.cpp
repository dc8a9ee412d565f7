/*
 * Checks splitting a header line at its first colon: the name is the text before it and the value
 * the text after it, each with ASCII and full-width spaces trimmed but tabs kept. With no colon,
 * both are empty.
 */
#include "support/header-field.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(HeaderTest, NameAndValue) {
  struct Case {
    const char* line;
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"Content-Length: 123", "Content-Length", "123"},
      {"X:  a:b  ", "X", "a:b"},
      {"NoColon", "", ""},
      {":v", "", "v"},
      {"K:", "K", ""},
      {" Name :\xA1\xA1v\xA1\xA1", "Name", "v"},
      {"K:\tv", "K", "\tv"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeaderName(c.line), c.name) << c.line;
    EXPECT_EQ(HeaderValue(c.line), c.value) << c.line;
  }
}

}  // namespace
}  // namespace tessaly
