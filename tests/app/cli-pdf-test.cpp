// tessaly-cli --pdf against the simulator: the page pictures become one PDF
// that qpdf accepts, a page a picture with its size and samples, the title in
// its information; pictures a PDF cannot take as they are are named.
#include <spawn.h>

#include "cli-runner.h"
#include "job-harness.h"
#include "picture-fixtures.h"

namespace tessaly {
namespace {

using testing::CliRun;
using testing::PngShape;
using testing::ReadFile;
using testing::RunCli;
using testing::ScratchFolder;
using testing::Service;

namespace fs = std::filesystem;

std::string View(const std::string& id) { return sim::DocService::ViewAddress(id); }

// The exit status of a program run with its output into `log`.
int RunTool(std::vector<std::string> args, const fs::path& log) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << args[0] << " (scripts/setup.sh installs it)";
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PngShape PageSpec(int page) {
  // Sizes differ from page to page, and are large enough to pass the size probe.
  return {static_cast<std::uint32_t>(40 + page),
          static_cast<std::uint32_t>(30 + 3 * page),
          8,
          page % 3 == 0 ? 0 : 2,
          false,
          false,
          static_cast<unsigned>(page)};
}

double Points(std::uint32_t pixels) { return pixels * 72.0 / 150; }

TEST(CliPdf, TwelvePicturesBecomeTwelvePagesAsTheyCame) {
  ScratchFolder scratch("clipdf");
  sim::SimDocument document = sim::GeneratedDocument("pdftwelve", 12);
  std::vector<std::string> samples;
  for (int page = 1; page <= 12; ++page) {
    samples.push_back(testing::PictureSamples(PageSpec(page)));
    document.pages[static_cast<std::size_t>(page - 1)].imageBody =
        testing::EncodeFilteredPng(PageSpec(page), samples.back());
  }
  Service().AddDocument(document);
  Service().ExportEnvironment();

  const CliRun run =
      RunCli({"-q", "--no-open", "--pdf", "-d", scratch.path().string(), View("pdftwelve")},
             scratch.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string title = GbkToUtf8(document.title);
  const fs::path pdfPath = scratch.path() / "提取到的图片" / (title + ".pdf");
  ASSERT_TRUE(fs::is_regular_file(pdfPath)) << run.err;
  EXPECT_NE(run.err.find("PDF saved as " + pdfPath.string()), std::string::npos) << run.err;
  // The pictures are saved as before, beside it.
  EXPECT_TRUE(fs::is_regular_file(scratch.path() / "提取到的图片" / title / "12.png"));

  EXPECT_EQ(RunTool({"qpdf", "--check", pdfPath.string()}, scratch.path() / "check.log"), 0)
      << ReadFile(scratch.path() / "check.log");

  const std::string bytes = ReadFile(pdfPath);
  QPDF read;
  read.processMemoryFile("written", bytes.data(), bytes.size());
  auto pages = testing::PdfPages(read);
  ASSERT_EQ(pages.size(), 12u);
  EXPECT_EQ(read.getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), title);
  std::size_t pictureBytes = 0;
  for (int page = 1; page <= 12; ++page) {
    SCOPED_TRACE(page);
    const auto& seen = pages[static_cast<std::size_t>(page - 1)];
    EXPECT_NEAR(seen.width, Points(PageSpec(page).width), 0.005);
    EXPECT_NEAR(seen.height, Points(PageSpec(page).height), 0.005);
    EXPECT_TRUE(testing::DecodedSamples(seen.image) == samples[static_cast<std::size_t>(page - 1)]);
    pictureBytes += document.pages[static_cast<std::size_t>(page - 1)].imageBody->size();
  }
  // The pictures' data and little else.
  EXPECT_LT(bytes.size(), pictureBytes + 12 * 700);

  // Once more: a second PDF beside the first, never over it; and one at a
  // file named on the command line.
  const fs::path named = scratch.path() / "out" / "named.pdf";
  const CliRun again = RunCli({"-q", "--no-open", "--pdf", named.string(), "-d",
                               scratch.path().string(), View("pdftwelve")},
                              scratch.path());
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(fs::is_regular_file(named)) << again.err;
  const CliRun third =
      RunCli({"-q", "--no-open", "--pdf", "-d", scratch.path().string(), View("pdftwelve")},
             scratch.path());
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(ReadFile(pdfPath), bytes);
  const fs::path second = scratch.path() / "提取到的图片" / (title + " (2).pdf");
  ASSERT_TRUE(fs::is_regular_file(second)) << third.err;
  // The same pictures again (numbered on in the folder) give the same PDF.
  EXPECT_TRUE(ReadFile(second) == bytes);
}

TEST(CliPdf, PicturesAPdfCannotTakeAreNamedAndTheRestGoIn) {
  ScratchFolder scratch("clipdfodd");
  sim::SimDocument document = sim::GeneratedDocument("pdfodd", 4);
  const std::string jpeg = testing::MakeJpeg(64, 48);
  PngShape alpha{40, 30, 8, 6};
  document.pages[0].imageBody =
      testing::EncodeFilteredPng(PageSpec(1), testing::PictureSamples(PageSpec(1)));
  document.pages[1].imageBody = jpeg;
  document.pages[2].imageBody = "<html>" + std::string(2000, 'x') + "</html>";
  document.pages[3].imageBody = testing::EncodeFilteredPng(alpha, testing::PictureSamples(alpha));
  Service().AddDocument(document);
  Service().ExportEnvironment();

  const CliRun run = RunCli(
      {"-q", "--no-open", "--pdf", "-d", scratch.path().string(), View("pdfodd")}, scratch.path());
  EXPECT_EQ(run.status, 4) << run.err;
  for (const char* line : {"picture 3 left out of the PDF: neither PNG nor JPEG",
                           "picture 4 left out of the PDF: PNG with an alpha channel"})
    EXPECT_NE(run.err.find(line), std::string::npos) << line << " not in:\n" << run.err;
  // The result text names them too, as the window's box does.
  EXPECT_NE(run.out.find("PDF中未收入的图片：第3张、第4张"), std::string::npos) << run.out;

  const fs::path pdfPath = scratch.path() / "提取到的图片" / (GbkToUtf8(document.title) + ".pdf");
  const std::string bytes = ReadFile(pdfPath);
  ASSERT_FALSE(bytes.empty()) << run.err;
  QPDF read;
  read.processMemoryFile("written", bytes.data(), bytes.size());
  auto pages = testing::PdfPages(read);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].image.getDict().getKey("/Filter").getName(), "/DCTDecode");
  EXPECT_TRUE(testing::RawStream(pages[1].image) == jpeg);
}

TEST(CliPdf, WithoutThePdfOptionNoPdfIsWritten) {
  ScratchFolder scratch("clipdfnone");
  Service().AddDocument(sim::GeneratedDocument("pdfnone", 3));
  Service().ExportEnvironment();
  const CliRun run =
      RunCli({"-q", "--no-open", "--images", "-d", scratch.path().string(), View("pdfnone")},
             scratch.path());
  EXPECT_EQ(run.status, 0) << run.err;
  for (const std::string& entry : scratch.Entries())
    EXPECT_EQ(entry.find(".pdf"), std::string::npos) << entry;
}

}  // namespace
}  // namespace tessaly
