/*
 * Exercises the file-system helpers against real folders and real environment variables.
 * FileSystemTest gives each test a fresh private folder from MakePrivateTempDirectory and removes
 * the whole tree afterwards. ScopedEnv swaps HOME, TMPDIR or an XDG variable for one scope, so the
 * special-folder and output-root lookups can be steered. Paths are built as Text by appending to
 * root_, and ToSystemPath converts them where raw calls such as stat are made. Failing calls are
 * checked as well, and so is the fact that they leave existing files as they were.
 */
#include "support/file-system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/codepage.h"
#include "support/file-names.h"
#include "support/program-directory.h"

namespace tessaly {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // Only the name pointer is kept, so the name must outlive the object, as the string literals
  // used here do. The old value is copied into old_ at once, because setenv below may overwrite
  // what getenv returned. A null value unsets the variable for the scope.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Puts back the saved value. If the variable had none before, it is unset, so no empty variable
  // is left behind.
  ~ScopedEnv() {
    if (hadOld_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time when it was destroyed.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // root_ ends in a separator (PrivateTempDirectoryTest checks this), so tests append names to
    // it directly.
    root_ = MakePrivateTempDirectory("fs-test-");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override {
    // Removes the tree through the shell, whatever a test left in it. The ASSERT makes a failed
    // removal fail the test.
    const std::string command = "rm -rf '" + ToSystemPath(root_) + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  Text root_;
};

TEST_F(FileSystemTest, EnsureDirectoryCreatesEveryLevelWithOrWithoutSeparator) {
  const Text a = root_ + "a";
  // Neither a nor a/b exists yet, so success here shows every missing level is created, not only
  // the last one.
  EXPECT_TRUE(EnsureDirectory(a + "/b"));
  EXPECT_TRUE(DirectoryExists(a));
  EXPECT_TRUE(DirectoryExists(a + "/b"));
  EXPECT_TRUE(EnsureDirectory(root_ + "c/d/"));
  EXPECT_TRUE(DirectoryExists(root_ + "c/d"));
  // A folder that already exists still counts as success, and a trailing separator is accepted.
  EXPECT_TRUE(EnsureDirectory(root_ + "c/d/"));  // already there
  // 提取到的图片: a GBK name reaches the system as UTF-8 once joined.
  const Text chinese = root_ + NameForPath("\xCC\xE1\xC8\xA1\xB5\xBD\xB5\xC4\xCD\xBC\xC6\xAC");
  EXPECT_TRUE(EnsureDirectory(chinese));
  struct stat st {};
  // stat is called with the UTF-8 spelling, so it succeeds only if the name was converted before
  // the folder was created.
  EXPECT_EQ(::stat((ToSystemPath(root_) + "提取到的图片").c_str(), &st), 0);
  // The root folder always exists, so this succeeds without creating anything.
  EXPECT_TRUE(EnsureDirectory("/"));
}

TEST_F(FileSystemTest, AnyFolderTheUserHasIsTakenAsItIs) {
  // Folders GBK cannot name, or with bytes that are no text at all, and
  // existing levels other platforms would refuse: the path is never converted.
  const Text cases[] = {
      root_ + "muñoz/jörg/한국어",
      root_ +
          "raw\xFF\xFE"
          "bytes/sub",
      root_ + "a:b/aux/v1./x",
      root_ + "x/../y/./z",
  };
  // Each path goes to stat exactly as written. The last case, x/../y/./z, ends up at root_ + y/z,
  // which is checked after the loop.
  for (const Text& path : cases) {
    EXPECT_TRUE(EnsureDirectory(path)) << path;
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << path;
    // Writing a file inside and reading it back shows the folder can be used, not only that it is
    // present.
    ASSERT_TRUE(WriteWholeFile(path + "/f", "x")) << path;
    EXPECT_EQ(ReadWholeFile(path + "/f"), "x") << path;
  }
  EXPECT_TRUE(DirectoryExists(root_ + "y/z"));
}

TEST_F(FileSystemTest, EnsureDirectoryRefusesWhatCannotBeCreated) {
  ASSERT_TRUE(WriteWholeFile(root_ + "file", "x"));
  // A regular file with the requested name makes the call fail, and so does any path that runs
  // through that file.
  EXPECT_FALSE(EnsureDirectory(root_ + "file"));
  EXPECT_FALSE(EnsureDirectory(root_ + "file/sub"));
  // /proc refuses new entries, and an empty path is refused outright.
  EXPECT_FALSE(EnsureDirectory("/proc/no-such-dir/x"));
  EXPECT_FALSE(EnsureDirectory(""));
}

TEST(SpecialFolderPathTest, TemporaryFolderHonoursTmpdirAndEndsInSeparator) {
  {
    ScopedEnv env("TMPDIR", "/var/tmp");
    // Argument 11 yields TMPDIR with exactly one trailing separator, so /var/tmp and /var/tmp/
    // both give /var/tmp/. An unset or relative TMPDIR falls back to /tmp/.
    EXPECT_EQ(SpecialFolderPath(11), "/var/tmp/");
  }
  {
    ScopedEnv env("TMPDIR", "/var/tmp/");
    EXPECT_EQ(SpecialFolderPath(11), "/var/tmp/");
  }
  {
    ScopedEnv env("TMPDIR", nullptr);
    EXPECT_EQ(SpecialFolderPath(11), "/tmp/");
  }
  {
    ScopedEnv env("TMPDIR", "relative");
    EXPECT_EQ(SpecialFolderPath(11), "/tmp/");
  }
  // 13, -1 and 2 give empty text, while 9 gives /usr/ with no environment set up.
  EXPECT_EQ(SpecialFolderPath(13), "");
  EXPECT_EQ(SpecialFolderPath(-1), "");
  EXPECT_EQ(SpecialFolderPath(2), "");
  EXPECT_EQ(SpecialFolderPath(9), "/usr/");
}

// HOME points into the test folder and the three XDG overrides are unset, so only HOME and
// user-dirs.dirs steer the lookups.
TEST_F(FileSystemTest, ShellFoldersComeFromTheXdgSettingsAndMustExist) {
  const std::string home = ToSystemPath(root_) + "home";
  ScopedEnv homeEnv("HOME", home.c_str());
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  ScopedEnv cache("XDG_CACHE_HOME", nullptr);
  const Text homePath = FromSystemPath(home);
  const Text documents = NameForPath("\xCE\xC4\xB5\xB5");  // 文档
  // A folder is returned only once it exists. Arguments 3 and 0 both give the same Desktop folder.
  EXPECT_EQ(SpecialFolderPath(3), "");                     // no Desktop yet
  ASSERT_TRUE(EnsureDirectory(homePath + "/Desktop"));
  EXPECT_EQ(SpecialFolderPath(3), homePath + "/Desktop/");
  EXPECT_EQ(SpecialFolderPath(0), homePath + "/Desktop/");

  // user-dirs.dirs names the documents folder (here 文档).
  ASSERT_TRUE(EnsureDirectory(homePath + "/.config"));
  // The quoted value begins with $HOME, which is replaced by HOME's value, and the comment line is
  // skipped. The equality below shows that the UTF-8 name in the file matches the name NameForPath
  // builds.
  ASSERT_TRUE(WriteWholeFile(homePath + "/.config/user-dirs.dirs",
                             "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/文档\"\n"));
  // The entry names a folder that does not exist yet, so the result is still empty.
  EXPECT_EQ(SpecialFolderPath(1), "");
  ASSERT_TRUE(EnsureDirectory(homePath + "/" + documents));
  EXPECT_EQ(SpecialFolderPath(1), homePath + "/" + documents + "/");

  ASSERT_TRUE(EnsureDirectory(homePath + "/.cache"));
  // With HOME set and XDG_CACHE_HOME unset, 12 gives HOME/.cache/. With XDG_DATA_HOME unset, 8
  // gives HOME/.local/share/ and 6 gives its applications subfolder. 7 stays empty here.
  EXPECT_EQ(SpecialFolderPath(12), homePath + "/.cache/");
  ASSERT_TRUE(EnsureDirectory(homePath + "/.local/share/applications"));
  EXPECT_EQ(SpecialFolderPath(8), homePath + "/.local/share/");
  EXPECT_EQ(SpecialFolderPath(6), homePath + "/.local/share/applications/");
  EXPECT_EQ(SpecialFolderPath(7), "");
}

TEST_F(FileSystemTest, OutputRootIsTheProgramFolderOnlyWhenWritable) {
  const std::string home = ToSystemPath(root_) + "home";
  ScopedEnv homeEnv("HOME", home.c_str());
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  ASSERT_TRUE(EnsureDirectory(root_ + "program"));
  SetProgramDirectory(root_ + "program");
  // A writable program folder is used as it is, with no trailing separator added.
  EXPECT_EQ(DefaultOutputRoot(), root_ + "program");

  // An installed program: its folder is not ours to write (a folder nobody
  // may write, not even root, stands in for a root-owned prefix).
  SetProgramDirectory("/proc/self");
  // Root cannot write to /proc/self either, so the fallback below is taken whichever user runs the
  // test.
  ASSERT_FALSE(IsWritableDirectory("/proc/self"));
  // The fallback is HOME/Downloads, and it is created if missing.
  EXPECT_EQ(DefaultOutputRoot(), home + "/Downloads");
  EXPECT_TRUE(DirectoryExists(home + "/Downloads"));
  ASSERT_TRUE(EnsureDirectory(home + "/.config"));
  ASSERT_TRUE(
      WriteWholeFile(home + "/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n"));
  // A download entry in user-dirs.dirs takes precedence over HOME/Downloads and is created the
  // same way.
  EXPECT_EQ(DefaultOutputRoot(), home + "/下载");
  EXPECT_TRUE(DirectoryExists(home + "/下载"));
  // Empty text drops the override, so later tests see the executable's own folder again.
  SetProgramDirectory("");
}

TEST(PathSplitTest, TextAfterLastAndBeforeFirst) {
  struct Case {
    const char* text;
    const char* separator;
    const char* afterLast;
    const char* beforeFirst;
  };
  // TextAfterLast cuts after the last occurrence of the separator, and TextBeforeFirst cuts before
  // the first. When the separator is missing or empty, both give empty text rather than the whole
  // input, as "no separator" shows.
  const Case cases[] = {
      {"/x/y.txt", "/", "y.txt", ""},
      {"C:\\x\\y.txt", "\\", "y.txt", "C:"},
      {"C:\\x\\y.txt", "y.txt", "", "C:\\x\\"},
      {"no separator", "/", "", ""},
      {"a/", "/", "", "a"},
      {"", "/", "", ""},
      {"abc", "", "", ""},
      {"aXbxc", "x", "c", "aXb"},  // exact bytes: X is not x
      {"a--b--c", "--", "c", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextAfterLast(c.text, c.separator), c.afterLast) << c.text << " | " << c.separator;
    EXPECT_EQ(TextBeforeFirst(c.text, c.separator), c.beforeFirst)
        << c.text << " | " << c.separator;
  }
}

TEST(IsFullFilePathTest, AbsolutePathNamingAFile) {
  struct Case {
    const char* path;
    bool full;
  };
  // Only absolute paths that begin with a slash count. A path ending in a separator, or whose last
  // part is . or .., does not name a file, and a drive-letter path is not absolute here.
  const Case cases[] = {
      {"/f", true},      {"/tmp/a.txt", true}, {"/tmp/dir/", false}, {"relative/f.txt", false},
      {"f.txt", false},  {"", false},          {"/", false},         {"/tmp/..", false},
      {"/tmp/.", false}, {"C:\\f.txt", false}, {"./f", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsFullFilePath(c.path), c.full) << c.path;
}

TEST_F(FileSystemTest, RenameNeverReplacesAnExistingFile) {
  const Text from = root_ + "work.tmp";
  const Text to = root_ + NameForPath("\xCE\xC4\xBF\xE2.txt");  // 文库.txt
  ASSERT_TRUE(WriteWholeFile(from, "new"));
  EXPECT_TRUE(RenameToFullPath(from, to));
  EXPECT_FALSE(FileExists(from));
  EXPECT_EQ(ReadWholeFile(to), "new");

  ASSERT_TRUE(WriteWholeFile(from, "second"));
  // The target now exists, so the call fails and both files keep their contents.
  EXPECT_FALSE(RenameToFullPath(from, to));
  EXPECT_EQ(ReadWholeFile(to), "new");
  EXPECT_EQ(ReadWholeFile(from), "second");

  // The target must be a full file path, so relative and separator-ended targets are refused. A
  // missing source fails too, and throughout from stays in place.
  EXPECT_FALSE(RenameToFullPath(from, "relative.txt"));
  EXPECT_FALSE(RenameToFullPath(from, root_ + "dir/"));
  EXPECT_FALSE(RenameToFullPath(root_ + "missing", root_ + "other.txt"));
  EXPECT_TRUE(FileExists(from));
}

TEST_F(FileSystemTest, WholeFilesCopiesAndDeletion) {
  const Text path = root_ + "data.bin";
  // The explicit length 6 keeps the embedded NUL, and the \r\n must come back unchanged.
  const std::string binary("a\0b\xFF\r\n", 6);
  EXPECT_TRUE(WriteWholeFile(path, binary));
  Bytes read;
  EXPECT_TRUE(ReadWholeFile(path, read));
  EXPECT_EQ(read, binary);
  EXPECT_TRUE(WriteWholeFile(path, "short"));  // truncates
  EXPECT_EQ(ReadWholeFile(path), "short");

  EXPECT_TRUE(CopyFile(path, root_ + "copy"));
  EXPECT_EQ(ReadWholeFile(root_ + "copy"), "short");
  ASSERT_TRUE(WriteWholeFile(root_ + "copy", "kept"));
  // With true, an existing destination is refused and left alone. With false, it is overwritten.
  EXPECT_FALSE(CopyFile(path, root_ + "copy", true));
  EXPECT_EQ(ReadWholeFile(root_ + "copy"), "kept");
  EXPECT_TRUE(CopyFile(path, root_ + "copy", false));
  EXPECT_EQ(ReadWholeFile(root_ + "copy"), "short");

  EXPECT_TRUE(DeleteFile(path));
  EXPECT_FALSE(FileExists(path));
  EXPECT_FALSE(DeleteFile(path));
  // read still held the earlier content, so its emptiness shows that a failed read clears the
  // output.
  EXPECT_FALSE(ReadWholeFile(path, read));
  EXPECT_TRUE(read.empty());
  EXPECT_FALSE(ReadWholeFile(root_, read));  // a directory is no file
  EXPECT_FALSE(WriteWholeFile(root_ + "no/such/dir/f", "x"));

  ASSERT_TRUE(EnsureDirectory(root_ + "empty"));
  // DeleteFile does not remove a folder, and FileExists is false for one.
  EXPECT_FALSE(DeleteFile(root_ + "empty"));
  EXPECT_FALSE(FileExists(root_ + "empty"));
  // RemoveDirectory accepts a trailing separator but fails on a folder that is not empty.
  EXPECT_TRUE(RemoveDirectory(root_ + "empty/"));
  EXPECT_FALSE(DirectoryExists(root_ + "empty"));
  EXPECT_FALSE(RemoveDirectory(root_));  // not empty
}

TEST(PrivateTempDirectoryTest, OnlyTheUserMayEnter) {
  const Text a = MakePrivateTempDirectory("tessaly-");
  const Text b = MakePrivateTempDirectory("tessaly-");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  // Each call makes a new folder under the temporary path, named with the prefix and ending in a
  // separator, with mode 0700.
  EXPECT_TRUE(StartsWith(a, SpecialFolderPath(11) + "tessaly-"));
  EXPECT_TRUE(EndsWith(a, kPathSeparator));
  struct stat st {};
  ASSERT_EQ(::stat(ToSystemPath(a).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(RemoveDirectory(a));
  EXPECT_TRUE(RemoveDirectory(b));
  // A prefix containing a separator is refused. So is a TMPDIR where nothing can be created, and
  // both give empty text.
  EXPECT_EQ(MakePrivateTempDirectory("bad/prefix"), "");
  ScopedEnv env("TMPDIR", "/proc/nonexistent");
  EXPECT_EQ(MakePrivateTempDirectory("x"), "");
}

}  // namespace
}  // namespace tessaly
