/*
 * Checks that the work file, the status and the task state keep sizes beyond 32 bits exact. The
 * first test creates 3 GiB and 5 GiB work files, unless a probe file reports too little free
 * space, in which case creation must fail with NoSpace. It checks their length with stat, writes
 * at the start of the last 10240-byte range, reads that back and discards the file. The other two
 * tests compare the 64-bit accessors of DownloadStatus with its 32-bit fields and its percent, the
 * last using a status built from a hand-filled task.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "download-fixture.h"
#include "download/work-file.h"

namespace tessaly::testing {
namespace {

// Built from a 64-bit one, so 3 * kGiB and 5 * kGiB do not overflow a 32-bit int.
constexpr std::int64_t kGiB = std::int64_t{1} << 30;

using LargeFiles = DownloadFixture;

TEST_F(LargeFiles, WorkFilesOfThreeAndFiveGibibytesGetTheirLengthAndFarOffsets) {
  for (const std::int64_t size : {3 * kGiB, 5 * kGiB}) {
    SCOPED_TRACE(size);
    WorkFile work;
    const Text path = folder_ + "big/x.txt.tmp";
    {
      // Sparse, but only where the disk could hold it all.
      WorkFile probe;
      ASSERT_EQ(probe.Create(folder_ + "probe", 0), WorkFileError::None);
      const std::int64_t free = probe.FreeBytes();
      probe.Discard();
      // A negative result is not read as too little space, so the test goes on to create the
      // full-size file.
      if (free >= 0 && free < size) {
        EXPECT_EQ(work.Create(folder_ + "big/x.txt", size), WorkFileError::NoSpace);
        EXPECT_FALSE(FileExists(path));
        continue;
      }
    }
    ASSERT_EQ(work.Create(folder_ + "big/x.txt", size), WorkFileError::None);
    // The work file is the requested name with ".tmp" appended.
    ASSERT_EQ(work.Path(), path);
    struct stat info {};
    ASSERT_EQ(::stat(ToSystemPath(path).c_str(), &info), 0);
    EXPECT_EQ(static_cast<std::int64_t>(info.st_size), size);
    // The open last range of the plan, past every 32-bit offset.
    const std::int64_t last = (size - 1) / 10240 * 10240;
    ASSERT_TRUE(work.WriteAt(last, "tail"));
    std::ifstream in(ToSystemPath(path), std::ios::binary);
    in.seekg(last);
    char back[4] = {};
    in.read(back, 4);
    EXPECT_EQ(std::string(back, 4), "tail");
    ASSERT_EQ(::stat(ToSystemPath(path).c_str(), &info), 0);
    // Writing inside the file must not change its length.
    EXPECT_EQ(static_cast<std::int64_t>(info.st_size), size);
    work.Discard();
    EXPECT_FALSE(FileExists(path));
  }
}

TEST(LargeStatus, SixtyFourBitAccessorsServeProgress) {
  struct Case {
    std::int64_t total;
    std::int64_t done;
    std::int32_t low32Total;
    std::int32_t low32Done;
    std::int32_t percent;
  };
  // The 32-bit columns are the low 32 bits read as signed: 3 GiB gives 3221225472 - 4294967296 =
  // -1073741824, and 5 GiB gives 1073741824. A negative or zero total gives 0 percent.
  const Case cases[] = {
      {3 * kGiB, 3 * kGiB / 2, -1073741824, 1610612736, 50},
      {5 * kGiB, 3 * kGiB, 1073741824, -1073741824, 60},
      {5 * kGiB, 5 * kGiB, 1073741824, 1073741824, 100},
      {25000, 12500, 25000, 12500, 50},
      {-2, 0, -2, 0, 0},
      {0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    DownloadStatus status;
    status.SetSizes(c.total, c.done);
    EXPECT_EQ(status.TotalSize64(), c.total);
    EXPECT_EQ(status.BytesDone64(), c.done);
    EXPECT_EQ(status.totalSize, c.low32Total) << c.total;
    EXPECT_EQ(status.bytesDone, c.low32Done) << c.done;
    EXPECT_EQ(status.ProgressPercent(), c.percent) << c.total;
  }
}

TEST_F(LargeFiles, StatusOfADownloadPlannedForFiveGibibytes) {
  // The task as the manager leaves it after planning a 5 GiB file, without a
  // transfer: the status reports every 64-bit value unchanged.
  task_.totalSize = 5 * kGiB;
  // One 10240-byte block short of 5 GiB is just under 100%, yet 100 is expected.
  task_.bytesDone = 5 * kGiB - 10240;
  task_.phase = DownloadPhase::Running;
  const DownloadStatus status = SegmentedDownloader(task_).QueryStatus();
  EXPECT_EQ(status.TotalSize64(), 5 * kGiB);
  EXPECT_EQ(status.BytesDone64(), 5 * kGiB - 10240);
  EXPECT_EQ(status.ProgressPercent(), 100);
  task_.bytesDone = 2 * kGiB;
  // 2 GiB of 5 GiB is exactly 40%.
  EXPECT_EQ(SegmentedDownloader(task_).QueryStatus().ProgressPercent(), 40);
}

}  // namespace
}  // namespace tessaly::testing
