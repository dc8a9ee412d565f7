// A plain-text download stopped part-way and taken up again: only the missing
// ranges are asked for, each with If-Range, and only from a work file that is
// still the one the earlier run left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "download-fixture.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DownloadFixture;
using testing::Eventually;
using testing::File;
using testing::PatternContent;

// 50 blocks of 10240 bytes, 512000 bytes in all.
constexpr std::int64_t kBlock = 10240;
constexpr int kBlocks = 50;

class ResumeDownloadTest : public DownloadFixture {
 protected:
  sim::ServedFile Version(const std::string& etag, char flip) {
    std::string content = PatternContent(kBlocks * kBlock);
    // A flip of 0 keeps the pattern, and a nonzero flip changes every byte, so two versions share
    // no byte.
    for (char& c : content) c = static_cast<char>(c ^ flip);
    sim::ServedFile file = File(content);
    file.etag = etag;
    return file;
  }

  // Runs the download until 40% of it is written, then stops it.
  std::string StopAtFortyPercent() {
    sim::ServedFile file = Version("v1", 0);
    // Blocks 20 to 49 never complete (50 * 4 / 10 = 20), so only the first 204800 bytes can be
    // written.
    for (int i = kBlocks * 4 / 10; i < kBlocks; ++i) file.stallAlways.insert(i * kBlock);
    const std::string address = files_.Serve("/r/doc.txt", file);
    SegmentedDownloader downloader(task_);
    DownloadRequest request = Request(address, 1);
    request.resume = true;
    downloader.Configure(request);
    downloader.Start();
    EXPECT_TRUE(Eventually(
        [&] { return downloader.QueryStatus().BytesDone64() == kBlocks * 4 / 10 * kBlock; }, 20s));
    // Leaves the work file and its .resume record behind, as the first test checks.
    downloader.Abort();
    return address;
  }

  // A fresh downloader on the same task_ with resume set, waited on until it ends.
  DownloadStatus Resume(const std::string& address) {
    SegmentedDownloader downloader(task_);
    DownloadRequest request = Request(address, 4);
    request.resume = true;
    downloader.Configure(request);
    downloader.Start();
    return WaitForEnd(downloader);
  }

  // Offsets of the ranged GETs after the first `skip` requests.
  std::multiset<std::int64_t> RangesAsked(std::size_t skip, std::set<std::string>* ifRanges) {
    std::multiset<std::int64_t> offsets;
    const auto requests = files_.RequestsFor("/r/doc.txt");
    for (std::size_t i = skip; i < requests.size(); ++i) {
      const auto& r = requests[i];
      if (r.method != "GET" || !r.HasHeader("Range")) continue;
      // The offset is read after the 6-character "bytes=" prefix. A multiset keeps a range that
      // was asked for twice visible.
      offsets.insert(TextToInteger(r.Header("Range").substr(6)));
      if (ifRanges) ifRanges->insert(r.Header("If-Range"));
    }
    return offsets;
  }

  fs::path InFolder(const std::string& name) const {
    return fs::path(ToSystemPath(folder_)) / name;
  }
  std::string Contents(const std::string& name) const {
    std::ifstream in(InFolder(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(ResumeDownloadTest, StoppedAtFortyPercentItAsksOnlyForTheRestWithIfRange) {
  const std::string address = StopAtFortyPercent();
  EXPECT_EQ(FolderListing(), (std::vector<std::string>{"doc.txt.tmp", "doc.txt.tmp.resume"}));
  for (const char* name : {"doc.txt.tmp", "doc.txt.tmp.resume"}) {
    struct stat st {};
    ASSERT_EQ(::lstat(InFolder(name).c_str(), &st), 0);
    // Both files left behind must be readable by the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }

  files_.Serve("/r/doc.txt", Version("v1", 0));  // the same version, answered in full now
  // Only the requests made by the resumed run are counted.
  const std::size_t before = files_.RequestsFor("/r/doc.txt").size();
  const DownloadStatus status = Resume(address);
  ASSERT_EQ(status.phase, DownloadPhase::Done) << static_cast<int>(status.failure);
  std::multiset<std::int64_t> missing;
  // Exactly the 30 stalled blocks, from offset 204800 on, are expected.
  for (int i = kBlocks * 4 / 10; i < kBlocks; ++i) missing.insert(i * kBlock);
  std::set<std::string> ifRanges;
  EXPECT_EQ(RangesAsked(before, &ifRanges), missing);
  // Every ranged GET carried If-Range with the quoted etag of the version stored.
  EXPECT_EQ(ifRanges, (std::set<std::string>{"\"v1\""}));
  EXPECT_EQ(Contents("doc.txt"), Version("v1", 0).content);
  EXPECT_EQ(FolderListing(), (std::vector<std::string>{"doc.txt"}));
  EXPECT_NE(status.resumeNote.find("resuming"), std::string::npos) << status.resumeNote;
}

TEST_F(ResumeDownloadTest, AFileChangedOnTheServerIsFetchedAgainWhole) {
  const std::string address = StopAtFortyPercent();
  files_.Serve("/r/doc.txt", Version("v2", 0x55));
  const std::size_t before = files_.RequestsFor("/r/doc.txt").size();
  const DownloadStatus status = Resume(address);
  ASSERT_EQ(status.phase, DownloadPhase::Done) << static_cast<int>(status.failure);
  // The etag changed, so all 50 ranges are asked for again, not only the missing 30.
  EXPECT_EQ(RangesAsked(before, nullptr).size(), static_cast<std::size_t>(kBlocks));
  EXPECT_EQ(Contents("doc.txt"), Version("v2", 0x55).content);
  EXPECT_EQ(FolderListing(), (std::vector<std::string>{"doc.txt"}));
  EXPECT_NE(status.resumeNote.find("changed"), std::string::npos) << status.resumeNote;
}

TEST_F(ResumeDownloadTest, AServerThatNoLongerServesRangesGetsTheDownloadFromTheStart) {
  const std::string address = StopAtFortyPercent();
  sim::ServedFile whole = Version("v1", 0);
  whole.rangeSupport = false;
  files_.Serve("/r/doc.txt", whole);
  const std::size_t before = files_.RequestsFor("/r/doc.txt").size();
  const DownloadStatus status = Resume(address);
  ASSERT_EQ(status.phase, DownloadPhase::Done) << static_cast<int>(status.failure);
  // The file comes back whole, with no ranged GET at all.
  EXPECT_TRUE(RangesAsked(before, nullptr).empty());
  EXPECT_EQ(Contents("doc.txt"), whole.content);
  EXPECT_EQ(FolderListing(), (std::vector<std::string>{"doc.txt"}));
  EXPECT_NE(status.resumeNote.find("does not serve ranges"), std::string::npos)
      << status.resumeNote;
}

// What stands at the work file's name when the download is taken up.
enum class Tampered { WiderMode, Link, OtherFile };

TEST_F(ResumeDownloadTest, AWorkFileThatIsNoLongerOursIsNotTakenUp) {
  for (const Tampered tampered : {Tampered::WiderMode, Tampered::Link, Tampered::OtherFile}) {
    SCOPED_TRACE(static_cast<int>(tampered));
    // Clears the folder so that each case starts from its own stopped download.
    for (const std::string& name : FolderListing()) fs::remove(InFolder(name));
    const std::string address = StopAtFortyPercent();
    const fs::path work = InFolder("doc.txt.tmp");
    const fs::path elsewhere = InFolder("elsewhere");
    const std::string planted = "planted, not to be touched";
    std::ofstream(elsewhere, std::ios::binary) << planted;
    switch (tampered) {
      case Tampered::WiderMode:
        ASSERT_EQ(::chmod(work.c_str(), 0644), 0);
        break;
      case Tampered::Link:
        fs::remove(work);
        fs::create_symlink(elsewhere, work);
        break;
      case Tampered::OtherFile:
        fs::remove(work);
        fs::copy_file(elsewhere, work);
        ASSERT_EQ(::chmod(work.c_str(), 0600), 0);
        break;
    }
    // Recorded so the test can check that the resume left what it found at that name as it was.
    const auto before = fs::symlink_status(work).type();

    files_.Serve("/r/doc.txt", Version("v1", 0));
    const DownloadStatus status = Resume(address);
    ASSERT_EQ(status.phase, DownloadPhase::Done) << static_cast<int>(status.failure);
    EXPECT_EQ(Contents("doc.txt"), Version("v1", 0).content);
    EXPECT_NE(status.resumeNote.find("not resuming"), std::string::npos) << status.resumeNote;
    // Left as it was found; the planted file is unchanged.
    EXPECT_EQ(fs::symlink_status(work).type(), before);
    EXPECT_EQ(Contents("elsewhere"), planted);
    if (tampered == Tampered::OtherFile) {
      EXPECT_EQ(Contents("doc.txt.tmp"), planted);
    }
    // The resume record is removed even though the work file is left alone.
    EXPECT_FALSE(fs::exists(InFolder("doc.txt.tmp.resume")));
  }
}

TEST_F(ResumeDownloadTest, WithoutResumingAStoppedDownloadLeavesNothing) {
  sim::ServedFile file = Version("v1", 0);
  // Blocks 10 to 49 stall, and this request does not ask for resume.
  for (int i = 10; i < kBlocks; ++i) file.stallAlways.insert(i * kBlock);
  const std::string address = files_.Serve("/r/doc.txt", file);
  {
    SegmentedDownloader downloader(task_);
    downloader.Configure(Request(address, 1));
    downloader.Start();
    ASSERT_TRUE(
        Eventually([&] { return downloader.QueryStatus().BytesDone64() == 10 * kBlock; }, 20s));
    downloader.Abort();
  }
  // Without resume, an aborted download removes both its work file and its record.
  EXPECT_TRUE(FolderListing().empty());
}

}  // namespace
}  // namespace tessaly
