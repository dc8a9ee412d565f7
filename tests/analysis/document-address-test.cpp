// Which typed texts are taken for a document's address.
#include "analysis/document-address.h"

#include <gtest/gtest.h>

#include "analysis/service-host.h"

namespace tessaly {
namespace {

struct AddressCase {
  std::string text;
  bool address;
};

// Rows cover accepted forms (either letter case of the scheme, an IP with a port, user info, a
// bare service host with no scheme) and refused ones: no host, other schemes, a space or control
// byte, and a host that only begins with the service host.
TEST(DocumentAddress, OnlyWebAddressesWithAHost) {
  const std::string host = ServiceHost();
  const AddressCase cases[] = {
      {"https://" + host + "/view/abc.html", true},
      {"HTTP://" + host + "/view/abc.html", true},
      {"http://127.0.0.1:1/view/x.html", true},
      {"http://user@example.org", true},
      {host + "/view/abc.html", true},
      {"hello", false},
      {"", false},
      {"ftp://" + host + "/view/abc.html", false},
      {"https://", false},
      {"https:///view/abc.html", false},
      {"http://:80/view", false},
      {"https://" + host + "/view/a b.html", false},
      {"https://" + host + "/view/a\x1b.html", false},
      {host + "x.com/view/abc.html", false},
      {"file:///etc/passwd", false},
  };
  // Streaming the text names the failing row in the message, since all rows share one expectation.
  for (const AddressCase& row : cases)
    EXPECT_EQ(IsDocumentAddress(row.text), row.address) << row.text;
}

}  // namespace
}  // namespace tessaly
