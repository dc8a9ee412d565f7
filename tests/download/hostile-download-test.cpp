// Downloads into a folder others can write, with servers that lie about the
// file: nothing outside the download is touched, nothing is stitched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <limits>

#include "download-fixture.h"
#include "download/download-probes.h"
#include "download/range-plan.h"
#include "download/segment-transfer.h"
#include "download/work-file.h"
#include "platform/codepage.h"

namespace tessaly::testing {
namespace {

using Hostile = DownloadFixture;

// POSIX calls below take the system-encoded form of a path.
std::string SystemPath(const Text& path) { return ToSystemPath(path); }

// lstat, not stat, so the link itself is examined rather than its target.
bool IsSymlink(const Text& path) {
  struct stat info {};
  return ::lstat(SystemPath(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The work file's name is the final name plus ".tmp". A link planted there beforehand must not be
// written through.
TEST_F(Hostile, APlantedLinkAtTheWorkFileNameIsNeverFollowed) {
  const Text victim = folder_ + "victim";
  ASSERT_TRUE(WriteWholeFile(victim, "precious"));
  const std::string content = PatternContent(25000);
  const std::string address = files_.Serve("/p/x.txt", File(content));
  ASSERT_EQ(::symlink(SystemPath(victim).c_str(), SystemPath(folder_ + "x.txt.tmp").c_str()), 0);

  const DownloadStatus status = Download(address, 3);
  ASSERT_EQ(status.phase, DownloadPhase::Done);
  EXPECT_EQ(status.filePath, folder_ + "x.txt");
  EXPECT_EQ(ReadWholeFile(folder_ + "x.txt"), content);
  EXPECT_EQ(ReadWholeFile(victim), "precious");
  // The attacker's link stays where it was, pointing where it did.
  EXPECT_TRUE(IsSymlink(folder_ + "x.txt.tmp"));
  // Exactly these three entries, so the download left no second work file.
  EXPECT_EQ(FolderListing(), (std::vector<std::string>{"victim", "x.txt", "x.txt.tmp"}));
}

TEST_F(Hostile, ALinkSwappedInWhileRangesArriveIsNeverWrittenThrough) {
  const Text victim = folder_ + "victim";
  ASSERT_TRUE(WriteWholeFile(victim, "precious"));
  const std::string content = PatternContent(25000);
  sim::ServedFile file = File(content);
  // The stall holds the download between the first range and the rest long enough to swap the
  // name.
  file.stallOnce = {10240};  // a window between the first range and the rest
  const std::string address = files_.Serve("/d/x.txt", file);
  task_.rangeAttemptSeconds = 1;
  SegmentedDownloader downloader(task_);
  // One thread, so ranges arrive in order and the stall really comes after the first range.
  downloader.Configure(Request(address, 1));
  downloader.Start();
  const std::string work = SystemPath(folder_ + "x.txt.tmp");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Waits until four requests reached the server, so the work file exists before its name is
  // replaced.
  while (files_.RequestsFor("/d/x.txt").size() < 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(::unlink(work.c_str()), 0);
  // The work file's name now leads to the victim, while the download goes on.
  ASSERT_EQ(::symlink(SystemPath(victim).c_str(), work.c_str()), 0);

  const DownloadStatus status = WaitForEnd(downloader);
  ASSERT_EQ(status.phase, DownloadPhase::Done);
  EXPECT_EQ(ReadWholeFile(folder_ + "x.txt"), content);
  EXPECT_EQ(ReadWholeFile(victim), "precious");
}

TEST_F(Hostile, ALinkSwappedInDuringTheDownloadCannotRedirectTheWrites) {
  const Text victim = folder_ + "victim";
  ASSERT_TRUE(WriteWholeFile(victim, "precious"));
  WorkFile work;
  // A size of 8 fits the two 4-byte writes below.
  ASSERT_EQ(work.Create(folder_ + "x.txt", 8), WorkFileError::None);
  ASSERT_EQ(work.Path(), folder_ + "x.txt.tmp");
  struct stat info {};
  ASSERT_EQ(::stat(SystemPath(work.Path()).c_str(), &info), 0);
  // Only the permission bits are compared: the work file is readable and writable by its owner
  // alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The attacker replaces the work file's name with a link to the victim.
  ASSERT_EQ(::unlink(SystemPath(work.Path()).c_str()), 0);
  ASSERT_EQ(::symlink(SystemPath(victim).c_str(), SystemPath(work.Path()).c_str()), 0);
  // The writes go to the file already opened, so the link now at its name changes nothing.
  ASSERT_TRUE(work.WriteAt(0, "abcd"));
  ASSERT_TRUE(work.WriteAt(4, "efgh"));
  Text placed;
  // The open file's content is placed at the final name, although the .tmp name now leads
  // elsewhere.
  ASSERT_TRUE(work.MoveIntoPlace(folder_ + "x.txt", placed));
  EXPECT_EQ(placed, folder_ + "x.txt");
  EXPECT_EQ(ReadWholeFile(placed), "abcdefgh");
  EXPECT_EQ(ReadWholeFile(victim), "precious");
  // The link is left as it was and is not removed.
  EXPECT_TRUE(IsSymlink(folder_ + "x.txt.tmp"));
}

TEST_F(Hostile, TheFinishedFileNeverReplacesOneThatIsThere) {
  ASSERT_TRUE(WriteWholeFile(folder_ + "x.txt", "older"));
  ASSERT_TRUE(WriteWholeFile(folder_ + "x (2).txt", "older 2"));
  const std::string content = PatternContent(12000);
  const DownloadStatus status = Download(files_.Serve("/n/x.txt", File(content)), 2);
  ASSERT_EQ(status.phase, DownloadPhase::Done);
  // x.txt and x (2).txt are taken, so the next free numbered name is used.
  EXPECT_EQ(status.filePath, folder_ + "x (3).txt");
  EXPECT_EQ(ReadWholeFile(folder_ + "x (3).txt"), content);
  EXPECT_EQ(ReadWholeFile(folder_ + "x.txt"), "older");
  EXPECT_EQ(ReadWholeFile(folder_ + "x (2).txt"), "older 2");
  EXPECT_EQ(FolderListing(), (std::vector<std::string>{"x (2).txt", "x (3).txt", "x.txt"}));
}

TEST_F(Hostile, ConcurrentRunsOfOneDocumentEachGetTheirOwnWholeFile) {
  // 71680 = 7 × 10240, seven whole ranges.
  const std::string content = PatternContent(71680);
  const std::string address = files_.Serve("/c/x.txt", File(content));
  for (const int runs : {2, 5}) {
    SCOPED_TRACE(runs);
    // Each run has its own task state, so the runs share nothing but the server and the folder.
    std::vector<std::unique_ptr<DownloadTaskState>> tasks;
    std::vector<std::unique_ptr<SegmentedDownloader>> downloaders;
    for (int i = 0; i < runs; ++i) {
      tasks.push_back(std::make_unique<DownloadTaskState>());
      downloaders.push_back(std::make_unique<SegmentedDownloader>(*tasks.back()));
      downloaders.back()->Configure(Request(address, 3));
    }
    for (auto& downloader : downloaders) downloader->Start();
    std::set<Text> paths;
    for (auto& downloader : downloaders) {
      const DownloadStatus status = WaitForEnd(*downloader);
      ASSERT_EQ(status.phase, DownloadPhase::Done);
      EXPECT_EQ(ReadWholeFile(status.filePath), content) << status.filePath;
      paths.insert(status.filePath);
    }
    // Every run ended at a different path.
    EXPECT_EQ(paths.size(), static_cast<std::size_t>(runs));
    // As many entries as runs, so no work file is left behind.
    EXPECT_EQ(FolderListing().size(), static_cast<std::size_t>(runs));
    // Cleared so the next round counts only its own files.
    for (const Text& path : paths) ASSERT_TRUE(DeleteFile(path));
  }
}

TEST_F(Hostile, AbsurdSizesFailAtOnceWithTheReason) {
  for (const std::int64_t size :
       {std::numeric_limits<std::int64_t>::max(), std::int64_t{1} << 50}) {
    SCOPED_TRACE(size);
    sim::ServedFile file = File(PatternContent(100));
    // The announced size is far above the 100 bytes served, and the download stops at once with
    // NoSpace.
    file.announcedSize = size;
    const DownloadStatus status = Download(
        files_.Serve("/big" + std::to_string(size) + "/x.txt", file), 4, std::chrono::seconds(10));
    EXPECT_EQ(status.phase, DownloadPhase::Failed);
    EXPECT_EQ(status.failure, DownloadFailure::NoSpace);
    // The failing size is still reported, so the reason can be shown.
    EXPECT_EQ(status.TotalSize64(), size);
    EXPECT_TRUE(FolderListing().empty());
  }
}

TEST(RangePlanWithoutStorage, FarRangesOfHugeFilesAreExact) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t count = RangeCountFor(kMax, 10240);
  // kMax is not a multiple of 10240, so the count rounds up by one.
  EXPECT_EQ(count, kMax / 10240 + 1);
  // The last range is open-ended.
  EXPECT_EQ(RangeText(count - 1, count, 10240), std::to_string((count - 1) * 10240) + "-");
  EXPECT_EQ(RangeText(count - 2, count, 10240),
            std::to_string((count - 2) * 10240) + "-" + std::to_string((count - 1) * 10240 - 1));
  // A zero size still plans one open range, "0-".
  EXPECT_EQ(RangeCountFor(0, 10240), 1);
  EXPECT_EQ(RangeText(0, 1, 10240), "0-");
}

// No ETag, no Last-Modified: nothing tells two versions' ranges apart, and a
// file that changes after the first range would be stitched from both.
TEST_F(Hostile, WithoutAValidatorTheFileIsFetchedInOneGet) {
  // 51207 bytes: five full ranges of 10240 and one of 7.
  const std::string content = PatternContent(51200 + 7);  // six ranges
  sim::ServedFile file = File(content);
  file.lastModified = false;
  // The content changes after the first ranged GET, which would show in the file if ranges were
  // used.
  file.changeAfterRangedGets = {1};
  const std::string path = "/novalidator/x.txt";
  const DownloadStatus status = Download(files_.Serve(path, file), 3);
  ASSERT_EQ(status.phase, DownloadPhase::Done) << "failure " << static_cast<int>(status.failure);
  EXPECT_TRUE(status.wholeWithoutValidator);
  EXPECT_EQ(ReadWholeFile(folder_ + "x.txt"), content);
  std::vector<std::string> gets;
  for (const auto& request : files_.RequestsFor(path))
    if (request.method == "GET") gets.push_back(request.Header("Range"));
  EXPECT_EQ(gets, std::vector<std::string>{""});

  // With a validator the ranges go on as before.
  file.lastModified = true;
  file.changeAfterRangedGets.clear();
  const DownloadStatus ranged = Download(files_.Serve("/validator/x.txt", file), 3);
  ASSERT_EQ(ranged.phase, DownloadPhase::Done);
  EXPECT_FALSE(ranged.wholeWithoutValidator);
  std::size_t rangedGets = 0;
  for (const auto& request : files_.RequestsFor("/validator/x.txt"))
    rangedGets += request.method == "GET" && request.HasHeader("Range");
  // With a validator, all six ranges are fetched as GETs.
  EXPECT_EQ(rangedGets, 6u);
}

// A name of 10 KB from Content-Disposition: the file is saved under as much
// of it as the file system takes, whole characters, the extension kept.
TEST_F(Hostile, ATenKilobyteServerNameIsShortenedToWhatTheFileSystemTakes) {
  // 中 is three bytes in UTF-8 and é two, so the cut falls among characters
  // of different lengths.
  std::string stem = "n";
  // Starts from "n", then repeats a 6-byte group until the stem reaches 10000 bytes.
  while (stem.size() < 10000)
    stem +=
        "\xE4\xB8\xAD"
        "a\xC3\xA9";  // 中aé
  const std::string content = PatternContent(25000);
  sim::ServedFile file = File(content);
  file.contentDisposition = "attachment; filename=\"" + stem + ".txt\"";
  const DownloadStatus status = Download(files_.Serve("/long/x.txt", file), 3);
  ASSERT_EQ(status.phase, DownloadPhase::Done) << "failure " << static_cast<int>(status.failure);

  const std::vector<std::string> listing = FolderListing();
  ASSERT_EQ(listing.size(), 1u);
  const std::string& name = listing.front();
  EXPECT_EQ(status.filePath, folder_ + name);
  EXPECT_EQ(ReadWholeFile(status.filePath), content);
  ASSERT_GT(name.size(), 4u);
  // Room is left below 255 bytes for the work file's suffix.
  EXPECT_LE(name.size(), 255u - kWorkNameRoom);
  EXPECT_TRUE(IsValidUtf8(name));
  ASSERT_EQ(name.substr(name.size() - 4), ".txt");
  // As much of the name as fits: its beginning, and the next character would
  // not have fitted.
  const std::string kept = name.substr(0, name.size() - 4);
  // The kept name is the start of the stem, unchanged.
  ASSERT_EQ(stem.compare(0, kept.size(), kept), 0);
  std::size_t next = kept.size() + 1;
  while (next < stem.size() && (static_cast<unsigned char>(stem[next]) & 0xC0) == 0x80) ++next;
  // That character plus ".txt" would have passed the limit.
  EXPECT_GT(next + 4, 255u - kWorkNameRoom);
}

struct ChangeCase {
  const char* name;
  std::string etag;
  bool weakEtag;
  bool lastModified;
  bool honourIfRange;
  std::vector<int> changes;
  DownloadPhase phase;
  // The file's bytes are the pattern XORed with this number, 0 being the unchanged content.
  int finalVersion;     // the version whose bytes end up in the file
  const char* ifRange;  // the If-Range of the first range request; "" none
};

class FileChanges : public DownloadFixture, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(FileChanges, AreNeverStitched) {
  const ChangeCase& c = GetParam();
  const std::string content = PatternContent(51200 + 7);  // six ranges
  sim::ServedFile file = File(content);
  file.etag = c.etag;
  file.weakEtag = c.weakEtag;
  file.lastModified = c.lastModified;
  file.honourIfRange = c.honourIfRange;
  file.changeAfterRangedGets = c.changes;
  const std::string path = std::string("/v/") + c.name + "/x.txt";
  // One thread, so the changes fall between known ranges.
  const DownloadStatus status = Download(files_.Serve(path, file), 1);
  EXPECT_EQ(status.phase, c.phase);
  if (c.phase == DownloadPhase::Done) {
    std::string expected = content;
    // Builds the bytes of the expected version.
    for (char& ch : expected) ch = static_cast<char>(ch ^ c.finalVersion);
    EXPECT_EQ(ReadWholeFile(folder_ + "x.txt"), expected);
  } else {
    // A failure must also leave no partial file.
    EXPECT_EQ(status.failure, DownloadFailure::FileChanged);
    EXPECT_TRUE(FolderListing().empty());
  }
  for (const auto& request : files_.RequestsFor(path)) {
    if (request.method == "GET") {
      // Only the first GET's If-Range is checked.
      EXPECT_EQ(request.Header("If-Range"), c.ifRange);
      break;
    }
  }
}

// Each case pairs a server's validators and change points with the expected end. Twice changes
// after ranged GETs 2 and 8, so even the fetch made again after the first change sees a change,
// and the download fails. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileChanges,
    ::testing::Values(
        ChangeCase{"Unchanged", "a1", false, true, true, {}, DownloadPhase::Done, 0, "\"a1\""},
        ChangeCase{"OnceByEtag", "a1", false, false, true, {2}, DownloadPhase::Done, 1, "\"a1\""},
        ChangeCase{"OnceByDate",
                   "",
                   false,
                   true,
                   true,
                   {3},
                   DownloadPhase::Done,
                   1,
                   "Sat, 12 Dec 2026 10:10:00 GMT"},
        // A weak tag may not be named in If-Range: the date stands in.
        ChangeCase{"WeakTagUsesTheDate",
                   "w",
                   true,
                   true,
                   true,
                   {1},
                   DownloadPhase::Done,
                   1,
                   "Sat, 12 Dec 2026 10:10:00 GMT"},
        // A server that ignores If-Range still shows the new tag on its 206.
        ChangeCase{
            "IgnoredIfRange", "a1", false, false, false, {2}, DownloadPhase::Done, 1, "\"a1\""},
        ChangeCase{"Twice", "a1", false, true, true, {2, 8}, DownloadPhase::Failed, 0, "\"a1\""}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaly::testing
