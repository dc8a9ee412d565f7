// Where pictures go when the shared image folder holds something planted, and
// what happens to the rest when one of them cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "event-log.h"
#include "job-harness.h"
#include "job/job.h"

namespace tessaly {
namespace {

using testing::EventLog;
using testing::Gbk;
using testing::ScratchFolder;
using testing::Service;

class PictureFolderTest : public ::testing::Test {
 protected:
  // The service is pointed at the test environment before any job runs, and each test gets its own
  // scratch output root.
  PictureFolderTest() : scratch_("picfolder") {
    Service().ExportEnvironment();
    ReloadWebSettingsForTesting();
  }

  // A document of `sizes.size()` pages whose page p has a picture of sizes[p - 1] bytes.
  std::string AddDocument(const std::string& id, const std::string& titleUtf8,
                          const std::vector<std::size_t>& sizes) {
    sim::SimDocument document = sim::GeneratedDocument(id, static_cast<int>(sizes.size()));
    document.title = Gbk(titleUtf8.c_str());
    for (std::size_t p = 0; p < sizes.size(); ++p) document.pages[p].imageBytes = sizes[p];
    Service().AddDocument(document);
    return sim::DocService::ViewAddress(id);
  }

  // Starts a job with pictures enabled and waits for it; an ASSERT inside this void helper leaves
  // only Run, so the calling test goes on and its own checks fail.
  void Run(const std::string& address, int threads = 2) {
    JobSettings settings;
    settings.address = address;
    settings.threads = threads;
    settings.extractImages = true;
    settings.outputRoot = scratch_.path().string();
    ASSERT_TRUE(job_.Start(settings));
    job_.Wait();
  }

  // Returns the single Finished event, or a default one after recording a failure when there are
  // none or several.
  FinishedEvent Finished() const {
    const auto finished = log_.Of<FinishedEvent>();
    if (finished.size() != 1) {
      ADD_FAILURE() << finished.size() << " Finished events";
      return {};
    }
    return finished.front();
  }

  std::filesystem::path Root() const { return scratch_.path() / "提取到的图片"; }

  ScratchFolder scratch_;
  EventLog log_;
  Job job_{log_};
};

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overload yields an empty list for a missing folder instead of throwing, and
  // several tests rely on that empty list.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(PictureFolderTest, ALinkAtTheTitleFolderIsNotFollowed) {
  const std::string address = AddDocument("piclink", "链接", {1500, 1600});
  const auto elsewhere = scratch_.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(Root());
  const auto planted = Root() / "链接";
  // A directory link planted at the title folder points at `elsewhere`; the job must refuse it,
  // choose another folder under Root and log exactly one refusal.
  std::filesystem::create_directory_symlink(elsewhere, planted);

  Run(address);

  EXPECT_TRUE(Names(elsewhere).empty()) << "pictures went through the link";
  EXPECT_TRUE(std::filesystem::is_symlink(planted));
  const FinishedEvent finished = Finished();
  EXPECT_EQ(finished.outcome, JobOutcome::Done);
  const std::filesystem::path used(finished.pictureFolder);
  EXPECT_EQ(used.parent_path(), Root());
  EXPECT_NE(used, planted);
  EXPECT_FALSE(std::filesystem::is_symlink(used));
  EXPECT_EQ(Names(used), (std::vector<std::string>{"1.png", "2.png"}));
  EXPECT_TRUE(ReadFileBytes(used / "2.png") == sim::MakePng(1600, 2)) << "not the picture served";

  const auto refused = log_.Of<FolderRefusedEvent>();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].path, planted.string());
  EXPECT_EQ(refused[0].reason, "a link stands there");
  const auto opened = log_.Of<testing::OpenEntry>();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].path, used.string());
  EXPECT_TRUE(log_.Of<OutputFailedEvent>().empty());
}

TEST_F(PictureFolderTest, ALinkToAFileOrADanglingLinkIsRefusedToo) {
  const std::string address = AddDocument("picdangle", "悬空", {1500});
  std::filesystem::create_directories(Root());
  const auto planted = Root() / "悬空";
  // The link points at a path that does not exist, so following it would create `nowhere`.
  std::filesystem::create_symlink(scratch_.path() / "nowhere", planted);

  Run(address);

  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "nowhere"))
      << "the link's target was made";
  const std::filesystem::path used(Finished().pictureFolder);
  EXPECT_EQ(used.parent_path(), Root());
  EXPECT_NE(used, planted);
  EXPECT_EQ(Names(used), (std::vector<std::string>{"1.png"}));
  EXPECT_EQ(log_.Of<FolderRefusedEvent>().size(), 1u);
}

TEST_F(PictureFolderTest, AnotherUsersFolderIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  const std::string address = AddDocument("picother", "别人", {1500});
  const auto theirs = Root() / "别人";
  std::filesystem::create_directories(theirs);
  // Handing the folder to another owner needs root, hence the skip; the job must notice the
  // foreign owner and write somewhere else.
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);

  Run(address);

  EXPECT_TRUE(Names(theirs).empty());
  const std::filesystem::path used(Finished().pictureFolder);
  EXPECT_EQ(used.parent_path(), Root());
  EXPECT_NE(used, theirs);
  EXPECT_EQ(Names(used), (std::vector<std::string>{"1.png"}));
  const auto refused = log_.Of<FolderRefusedEvent>();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].reason, "the folder belongs to another user");
}

TEST_F(PictureFolderTest, AFolderOfOursThatIsThereAlreadyIsUsedQuietly) {
  const std::string address = AddDocument("picown", "自己", {1500});
  // A plain folder that the test user made is reused as it is, with no refusal event.
  std::filesystem::create_directories(Root() / "自己");

  Run(address);

  EXPECT_EQ(std::filesystem::path(Finished().pictureFolder), Root() / "自己");
  EXPECT_EQ(Names(Root() / "自己"), (std::vector<std::string>{"1.png"}));
  EXPECT_TRUE(log_.Of<FolderRefusedEvent>().empty());
}

// Files above the limit fail to be written (EFBIG) whoever runs the test, root
// included, as a disk that fills up would refuse them.
class FileSizeLimit {
 public:
  // Lowers the soft RLIMIT_FSIZE and ignores SIGXFSZ, so an oversized write returns EFBIG instead
  // of ending the process; the destructor restores both, which is why each use is scoped to a
  // single Run.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    // ok_ records whether the lower limit took effect; the tests stop when it did not.
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
  bool ok_ = false;
};

TEST_F(PictureFolderTest, APictureThatCannotBeWrittenSpendsItsNumberAndTheRestGoOn) {
  // Pictures 2 to 4 are too large to be written, 1 and 5 are not.
  const std::string address = AddDocument("picfull", "写满", {1500, 9000, 9100, 9200, 1700});
  const auto folder = Root() / "写满";
  {
    FileSizeLimit limit(6000);
    ASSERT_TRUE(limit.ok());
    Run(address);
  }

  EXPECT_EQ(Names(folder), (std::vector<std::string>{"1.png", "5.png"}));
  EXPECT_TRUE(ReadFileBytes(folder / "5.png") == sim::MakePng(1700, 5)) << "not the picture served";

  const auto failed = log_.Of<OutputFailedEvent>();
  // Only the first failure, 2.png, gets its own event; 3.png and 4.png are counted in
  // furtherFilesNotWritten.
  ASSERT_EQ(failed.size(), 1u) << "each failure told on its own";
  EXPECT_EQ(failed[0].path, (folder / "2.png").string());
  EXPECT_EQ(failed[0].reason, std::strerror(EFBIG));

  std::vector<std::int64_t> done;
  for (const ProgressEvent& progress : log_.Of<ProgressEvent>())
    if (progress.phase == JobPhase::Pictures) done.push_back(progress.done);
  // Picture progress starts at 0 and advances once for each of the five pictures, failed ones
  // included.
  EXPECT_EQ(done, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));

  const FinishedEvent finished = Finished();
  ASSERT_EQ(finished.filesNotWritten.size(), 1u);
  EXPECT_EQ(finished.filesNotWritten[0], (folder / "2.png").string() + ": " + std::strerror(EFBIG));
  EXPECT_EQ(finished.furtherFilesNotWritten, 2);
  const std::string text = GbkToUtf8(finished.text);
  const std::string first =
      "\r\n无法保存：" + (folder / "2.png").string() + "（" + std::strerror(EFBIG) + "）";
  // The summary names the first failed file with its error, leaves 3.png out and ends with a line
  // counting the other two.
  const std::string more = "\r\n无法保存：另有 2 个文件";
  ASSERT_NE(text.find(first), std::string::npos) << text;
  EXPECT_EQ(text.find("3.png"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - more.size()), more);
  // What was saved is there to look at.
  const auto opened = log_.Of<testing::OpenEntry>();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].path, folder.string());
}

TEST_F(PictureFolderTest, AFolderWhereNothingCouldBeWrittenIsNotOpened) {
  const std::string address = AddDocument("picnone", "全满", {9000, 9100});
  {
    FileSizeLimit limit(6000);
    ASSERT_TRUE(limit.ok());
    Run(address);
  }
  // Both pictures fail, giving one event and one further file, and the empty folder is not opened.
  EXPECT_TRUE(Names(Root() / "全满").empty());
  EXPECT_EQ(log_.Of<OutputFailedEvent>().size(), 1u);
  EXPECT_EQ(Finished().furtherFilesNotWritten, 1);
  EXPECT_TRUE(log_.Of<testing::OpenEntry>().empty());
}

}  // namespace
}  // namespace tessaly
