#include "support/program-directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/file-system.h"

#ifndef _WIN32
#include <unistd.h>
#endif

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

struct OutputRootRow {
  const char* program;
  bool writable;
  bool programUsed;  // else the download folder
};

TEST(ProgramDirectoryTest, TheOutputRootIsTheProgramsFolderOnlyForAWritableUninstalledProgram) {
#ifdef _WIN32
  const std::vector<Text> system = {"C:\\Program Files", "C:\\Program Files (x86)"};
  const OutputRootRow rows[] = {
      {"C:\\Program Files\\Tessaly", true, false},
      {"c:\\program files (x86)\\Tessaly", true, false},
      {"C:/Program Files/Tessaly", true, false},
      {"C:\\Program Files Old\\Tessaly", true, true},
      {"C:\\Users\\u\\Desktop\\tessaly", true, true},
      {"C:\\Users\\u\\Desktop\\tessaly", false, false},
  };
#else
  const std::vector<Text> system = {"/usr", "/usr/local", "/opt"};
  const OutputRootRow rows[] = {
      {"/usr/bin", true, false},             // installed, though root may write there
      {"/usr/local/bin", true, false},       //
      {"/opt/x", true, false},               //
      {"/opt", true, false},                 //
      {"/usr2/bin", true, true},             // a name that only begins like one
      {"/optical/tessaly", true, true},      //
      {"/home/u/wt/build/app", true, true},  // a build folder
      {"/home/u/readonly", false, false},    // a folder the user may not write
  };
#endif
  for (const OutputRootRow& row : rows) {
    const Text chosen =
        ChooseOutputRoot(row.program, row.writable, system, [] { return Text("DOWNLOADS"); });
    EXPECT_EQ(chosen, row.programUsed ? Text(row.program) : Text("DOWNLOADS")) << row.program;
  }
}

#ifndef _WIN32
// The rule as the program meets it, with real folders: a build folder keeps
// its files; one the user may not write sends them to the download folder.
TEST(ProgramDirectoryTest, DefaultOutputRootFollowsTheFolderItIsIn) {
  namespace fs = std::filesystem;
  const fs::path scratch =
      fs::temp_directory_path() / ("tessaly-root-" + std::to_string(::getpid()));
  fs::create_directories(scratch / "build" / "app");
  fs::create_directories(scratch / "home");
  const char* oldHome = std::getenv("HOME");
  const std::string home = oldHome ? oldHome : "";
  ::setenv("HOME", (scratch / "home").c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  SetProgramDirectory((scratch / "build" / "app").string());
  EXPECT_EQ(DefaultOutputRoot(), (scratch / "build" / "app").string());
  fs::create_directories(scratch / "readonly");
  fs::permissions(scratch / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
  SetProgramDirectory((scratch / "readonly").string());
  if (::access((scratch / "readonly").c_str(), W_OK) == 0) {
    // Root writes anywhere: the folder is writable for this run, so it is used.
    EXPECT_EQ(DefaultOutputRoot(), (scratch / "readonly").string());
  } else {
    EXPECT_EQ(DefaultOutputRoot(), (scratch / "home" / "Downloads").string());
    EXPECT_TRUE(fs::is_directory(scratch / "home" / "Downloads"));
  }
  SetProgramDirectory("/usr/bin");
  EXPECT_EQ(DefaultOutputRoot(), (scratch / "home" / "Downloads").string());
  SetProgramDirectory("");
  ::setenv("HOME", home.c_str(), 1);
  fs::permissions(scratch / "readonly", fs::perms::owner_all);
  fs::remove_all(scratch);
}
#endif

}  // namespace
}  // namespace tessaly
