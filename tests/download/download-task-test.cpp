// Joining the download folder and the file name.
#include "download/download-task.h"

#include <gtest/gtest.h>

#include <string>

#include "support/file-system.h"

namespace tessaly {
namespace {

// An empty folder yields a leading separator, and four leading separators shrink to the pair a
// network share keeps.
TEST(JoinFolderAndName, DoubledSeparatorsMadeSingleButAShareKeepsItsLeadingPair) {
  // Written with "/"; each is turned into this system's separator.
  const struct {
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {"a", "b.txt", "a/b.txt"},
      {"a/", "b.txt", "a/b.txt"},
      {"a//b///", "c.txt", "a/b/c.txt"},
      {"", "c.txt", "/c.txt"},
      {"/", "c.txt", "/c.txt"},
      {"//server/share", "c.txt", "//server/share/c.txt"},
      {"//server//share//", "c.txt", "//server/share/c.txt"},
      {"//?/C:/dir", "c.txt", "//?/C:/dir/c.txt"},
      {"////", "c.txt", "//c.txt"},
  };
  // Rewrites "/" into this system's separator, so one table serves every platform.
  const auto system = [](std::string text) {
    for (char& c : text)
      if (c == '/') c = kPathSeparator.front();
    return text;
  };
  // The folder and name are printed on failure, in their "/" form.
  for (const auto& c : cases)
    EXPECT_EQ(JoinFolderAndName(system(c.folder), system(c.name)), system(c.joined))
        << c.folder << " + " << c.name;
}

}  // namespace
}  // namespace tessaly
