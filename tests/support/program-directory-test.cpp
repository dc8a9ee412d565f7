#include "support/program-directory.h"

#include <gtest/gtest.h>

#include "support/file-system.h"

namespace tessaly {
namespace {

TEST(ProgramDirectoryTest, FolderOfTheExecutableUnlessOverridden) {
  const Text dir = ProgramDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_FALSE(EndsWith(dir, kPathSeparator));
  EXPECT_TRUE(FileExists(dir + "/support-tests"));
  SetProgramDirectory("/srv/out/");
  EXPECT_EQ(ProgramDirectory(), "/srv/out");
  SetProgramDirectory("");
  EXPECT_EQ(ProgramDirectory(), dir);
}

}  // namespace
}  // namespace tessaly
