#include <gtest/gtest.h>

#include "web/curl-transfer.h"

namespace tessaly {
namespace {

TEST(PrepareAbsoluteUrl, OnlyHttpAddressesWithAHostAfterTwoSlashes) {
  struct Case {
    const char* address;
    const char* prepared;  // "" when refused
  };
  const Case cases[] = {
      {"http://h/a b", "http://h/a%20b"},
      {"HTTPS://h:8443/x?y=1", "HTTPS://h:8443/x?y=1"},
      {"https://h/\xCE\xC4", "https://h/%CE%C4"},
      // libcurl's own parser takes these; no typed address means them.
      {"http:/h/x", ""},
      {"http:h/x", ""},
      {"ftp://h/x", ""},
      {"http://", ""},
      {"http://h/\x01", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PrepareAbsoluteUrl(c.address), c.prepared) << c.address;
}

}  // namespace
}  // namespace tessaly
