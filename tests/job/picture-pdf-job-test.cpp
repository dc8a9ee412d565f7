// A job with pictures and the PDF setting: where the PDF goes, what it lacks
// and how a PDF that cannot be written is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

namespace fs = std::filesystem;

class PicturePdfJobTest : public ::testing::Test {
 protected:
  PicturePdfJobTest() : scratch_("picpdf") {
    Service().ExportEnvironment();
    ReloadWebSettingsForTesting();
  }

  // Runs a three-page job with pictures and a PDF; every picture is 1500 bytes so none is dropped
  // by size, but page 2's body is HTML and must be left out of the PDF.
  FinishedEvent Run(const std::string& id, const char* titleUtf8, const Text& pdfPath = {}) {
    sim::SimDocument document = sim::GeneratedDocument(id, 3);
    document.title = Gbk(titleUtf8);
    // Page 2's picture is no picture at all.
    document.pages[1].imageBody = "<html>" + std::string(1500, ' ') + "</html>";
    for (auto& page : document.pages) page.imageBytes = 1500;
    Service().AddDocument(document);
    EventLog log;
    Job job(log);
    JobSettings settings;
    settings.address = sim::DocService::ViewAddress(id);
    settings.threads = 2;
    settings.extractImages = true;
    settings.writePdf = true;
    settings.pdfPath = pdfPath;
    settings.outputRoot = scratch_.path().string();
    EXPECT_TRUE(job.Start(settings));
    job.Wait();
    const auto finished = log.Of<FinishedEvent>();
    if (finished.size() != 1) {
      ADD_FAILURE() << finished.size() << " Finished events";
      return {};
    }
    return finished.front();
  }

  ScratchFolder scratch_;
};

TEST_F(PicturePdfJobTest, ThePdfIsNamedAfterTheTitleBesideTheFolderOrElseAfterTheDocId) {
  struct Case {
    const char* id;
    const char* title;
    std::string expected;  // below 提取到的图片
  };
  // A title that works as a file name names the PDF; "a?b" contains a '?', and the expected name
  // for that case is the document id instead.
  const Case cases[] = {
      {"pdfjobtitle", "扫描的文档", "扫描的文档.pdf"},
      {"pdfjobodd", "a?b", "pdfjobodd.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const FinishedEvent finished = Run(c.id, c.title);
    const fs::path expected = scratch_.path() / "提取到的图片" / c.expected;
    EXPECT_EQ(finished.pdfFile, expected.string());
    EXPECT_TRUE(fs::is_regular_file(expected));
    EXPECT_NE(
        std::find(finished.filesWritten.begin(), finished.filesWritten.end(), expected.string()),
        finished.filesWritten.end());
    ASSERT_EQ(finished.picturesLeftOut.size(), 1u);
    EXPECT_EQ(finished.picturesLeftOut[0].number, 2);
    EXPECT_EQ(finished.picturesLeftOut[0].reason, "neither PNG nor JPEG");
    EXPECT_TRUE(EndsWith(finished.text, "\r\n" + Gbk("PDF中未收入的图片：第2张")));
    // No work file stays behind.
    for (const auto& entry : fs::recursive_directory_iterator(scratch_.path()))
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

TEST_F(PicturePdfJobTest, APdfThatCannotBeWrittenIsNamedAndLeavesNothing) {
  // A file stands where the PDF's folder would be.
  std::ofstream(scratch_.path() / "blocker") << "x";
  // A regular file named blocker sits where the PDF's folder would go, so making that folder or
  // the PDF inside it has to fail.
  const fs::path target = scratch_.path() / "blocker" / "out.pdf";
  const FinishedEvent finished = Run("pdfjobblocked", "挡住", target.string());
  // The failure leaves pdfFile empty and lists the target with its reason in filesNotWritten,
  // while the blocking file stays a regular file.
  EXPECT_TRUE(finished.pdfFile.empty());
  ASSERT_EQ(finished.filesNotWritten.size(), 1u);
  EXPECT_EQ(finished.filesNotWritten[0].rfind(target.string() + ": ", 0), 0u)
      << finished.filesNotWritten[0];
  EXPECT_TRUE(fs::is_regular_file(scratch_.path() / "blocker"));
}

}  // namespace
}  // namespace tessaly
