// tessaly-cli --download-archive: documents fetched completely are listed,
// a later run asks nothing about them, and runs at once lose no line.
#include "cli-runner.h"
#include "job-harness.h"

namespace tessaly {
namespace {

using testing::CliRun;
using testing::ReadFile;
using testing::RequestsWithPathPrefix;
using testing::RunCli;
using testing::ScratchFolder;
using testing::Service;

// Builds the view-page address of a simulated document, the form the CLI takes as an argument.
std::string View(const std::string& id) { return sim::DocService::ViewAddress(id); }

TEST(CliArchive, ASecondRunSkipsWhatTheFirstFetchedCompletely) {
  ScratchFolder scratch("cliarchive");
  sim::SimDocument broken = sim::GeneratedDocument("archivebroken", 3);
  // Page 2 of three answers not found, so this document ends partial.
  broken.pages[1].fault = sim::Fault::kNotFound;
  Service().AddDocument(sim::GeneratedDocument("archiveone", 2));
  Service().AddDocument(sim::GeneratedDocument("archivetwo", 1));
  Service().AddDocument(broken);
  Service().ExportEnvironment();
  const std::string archive = (scratch.path() / "archive.txt").string();
  const std::vector<std::string> args = {"-q",
                                         "--no-open",
                                         "--download-archive",
                                         archive,
                                         "-d",
                                         scratch.path().string(),
                                         View("archiveone"),
                                         View("archivebroken"),
                                         View("archivetwo")};

  // Requests are cleared before each run so that the prefix counts below see that run alone.
  Service().ClearRequests();
  const CliRun first = RunCli(args, scratch.path());
  // Status 4 comes from the partial document. The two complete ones are still written to the
  // archive, one id per line, in argument order.
  EXPECT_EQ(first.status, 4) << first.err;
  // The partial one is not listed: a later run tries it again.
  EXPECT_EQ(ReadFile(archive), "archiveone\narchivetwo\n");

  Service().ClearRequests();
  const CliRun second = RunCli(args, scratch.path());
  EXPECT_EQ(second.status, 4) << second.err;
  // No view request for the listed ids shows that the archive is consulted before any fetch. The
  // partial document is fetched again and fails again, which keeps status 4.
  EXPECT_EQ(RequestsWithPathPrefix("/view/archiveone"), 0u);
  EXPECT_EQ(RequestsWithPathPrefix("/view/archivetwo"), 0u);
  EXPECT_GT(RequestsWithPathPrefix("/view/archivebroken"), 0u);
  for (const char* line : {"archiveone: in the download archive, skipped",
                           "archivetwo: in the download archive, skipped"})
    EXPECT_NE(second.err.find(line), std::string::npos) << line << " not in:\n" << second.err;
  // The second run appends nothing: skipped ids are not written twice, and the partial one is
  // still left out.
  EXPECT_EQ(ReadFile(archive), "archiveone\narchivetwo\n");

  // Skipped alone, it is a success.
  const CliRun skipped = RunCli(
      {"-q", "--download-archive", archive, "-d", scratch.path().string(), View("archiveone")},
      scratch.path());
  // A skipped document writes no text, so standard output stays empty.
  EXPECT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_EQ(skipped.out, "");
}

TEST(CliArchive, RunsAppendingAtOnceLoseNoLine) {
  ScratchFolder scratch("cliarchiveboth");
  // Four CLI processes run at once. Each has 12 single-page documents with ids of its own and its
  // own output folder, but all append to one archive file.
  constexpr int kRuns = 4, kDocuments = 12;
  std::vector<std::string> expected;
  for (int run = 0; run < kRuns; ++run)
    for (int d = 0; d < kDocuments; ++d) {
      const std::string id = "archiveat" + std::to_string(run) + "x" + std::to_string(d);
      Service().AddDocument(sim::GeneratedDocument(id, 1));
      expected.push_back(id);
    }
  Service().ExportEnvironment();
  const std::string archive = (scratch.path() / "archive.txt").string();
  std::vector<std::thread> runs;
  std::vector<CliRun> results(kRuns);
  for (int run = 0; run < kRuns; ++run) {
    std::filesystem::create_directories(scratch.path() / std::to_string(run));
    // The run index is captured by value, so each thread keeps its own. Results is sized before
    // any thread starts, so each thread writes only its own slot and the vector never reallocates
    // under them.
    runs.emplace_back([&, run] {
      std::vector<std::string> args = {"-q", "--download-archive", archive, "-d",
                                       (scratch.path() / std::to_string(run)).string()};
      for (int d = 0; d < kDocuments; ++d)
        args.push_back(View("archiveat" + std::to_string(run) + "x" + std::to_string(d)));
      results[static_cast<std::size_t>(run)] = RunCli(args, scratch.path() / std::to_string(run));
    });
  }
  for (auto& run : runs) run.join();
  for (const CliRun& result : results) EXPECT_EQ(result.status, 0) << result.err;

  std::vector<std::string> lines;
  std::istringstream in(ReadFile(archive));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Lines from concurrent appends may come in any order, so both lists are sorted. Equality then
  // means that all 48 ids appear exactly once, none torn or lost.
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace tessaly
