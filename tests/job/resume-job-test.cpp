// A paged job taken up again: a stopped run keeps its finished pages in a
// cache of its own, and the next run asks only for the rest.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "event-log.h"
#include "job-harness.h"
#include "job/job.h"
#include "job/page-cache.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using testing::EventLog;
using testing::ScratchFolder;
using testing::Service;
using testing::WaitUntil;

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next line reads it.
void WriteFileForTest(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Uses five threads and writes output under root. Resume defaults to on; the reference run turns
// it off.
JobSettings ResumeSettings(const std::string& id, const fs::path& root, bool resume = true) {
  JobSettings settings;
  settings.address = sim::DocService::ViewAddress(id);
  settings.threads = 5;
  settings.outputRoot = root.string();
  settings.resume = resume;
  return settings;
}

// Every job in these tests reaches the simulated service, because its environment is exported and
// the settings are reloaded before each test.
class ResumeJob : public ::testing::Test {
 protected:
  ResumeJob() {
    Service().ExportEnvironment();
    ReloadWebSettingsForTesting();
  }
};

// Returns the last FinishedEvent, or a default one if none was logged, so a failed start shows up
// as a wrong outcome instead of a crash.
FinishedEvent RunToEnd(const JobSettings& settings, EventLog& log) {
  Job job(log);
  EXPECT_TRUE(job.Start(settings));
  job.Wait();
  const auto finished = log.Of<FinishedEvent>();
  return finished.empty() ? FinishedEvent{} : finished.back();
}

// The page is the last path segment; for example, "/sim/content/id/42" gives 42. std::stoi throws
// if that segment is not a number.
int PageOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return std::stoi(path.substr(slash + 1));
}

// The content pages of `id` asked for after request number `after`.
std::multiset<int> PagesAskedFor(const std::string& id, std::size_t after) {
  // A multiset keeps repeats, so a page asked for twice fails the comparison with the missing
  // pages.
  std::multiset<int> pages;
  const std::string prefix = "/sim/content/" + id + "/";
  for (const auto& request : Service().Requests())
    if (request.sequence > after && request.Path().rfind(prefix, 0) == 0)
      pages.insert(PageOf(request.Path()));
  return pages;
}

// Returns 0 when nothing was recorded, so every later request counts as after it.
std::size_t LastSequence() {
  const auto requests = Service().Requests();
  return requests.empty() ? 0 : requests.back().sequence;
}

// Pages whose finished text the cache holds.
std::set<int> CachedPages(const fs::path& cache) {
  std::set<int> pages;
  for (const auto& entry : fs::directory_iterator(cache)) {
    const std::string name = entry.path().filename().string();
    // "文库_N.txt", nothing after it
    const std::size_t under = name.find('_');
    // Skips names with no underscore or no ".txt" ending. The number is read after the first
    // underscore; for example, "_12.txt" gives 12, because stoi stops at the dot.
    if (under == std::string::npos || name.size() < 4 || name.substr(name.size() - 4) != ".txt")
      continue;
    pages.insert(std::stoi(name.substr(under + 1)));
  }
  return pages;
}

TEST_F(ResumeJob, AStoppedJobTakenUpAsksOnlyForTheMissingPagesAndGivesTheSameText) {
  const std::string id = "resume300";
  const sim::SimDocument document = sim::GeneratedDocument(id, 300);
  Service().AddDocument(document);
  ScratchFolder scratch("resume300");

  EventLog whole;
  // A whole run with resume off gives the reference text and warms nothing in the cache.
  const FinishedEvent full = RunToEnd(ResumeSettings(id, scratch.path() / "full", false), whole);
  ASSERT_EQ(full.outcome, JobOutcome::Done);
  ASSERT_EQ(full.text, sim::GeneratedDocumentText(id, 300, false));

  // Pages past the 100th are held until the job has been stopped.
  const auto release = testing::Flag();
  const auto held = std::make_shared<std::atomic<int>>(0);
  // Replaces the content route. Pages 1 to 100 are answered at once, while later pages block until
  // release is set, so the first run must stop with pages left undone.
  Service().Server().RoutePrefix(
      "/sim/content/" + id + "/", [document, release, held](const sim::RecordedRequest& request) {
        const int page = PageOf(request.Path());
        if (page > 100) {
          ++*held;
          WaitUntil([&] { return release->load(); });
        }
        return sim::ScriptedReply::Ok(
            sim::PageContentJson(document.pages[static_cast<std::size_t>(page - 1)], page),
            "application/json");
      });

  const fs::path root = scratch.path() / "out";
  fs::create_directories(root);
  const fs::path cache = PageCacheFolder(root.string(), id);
  EventLog first;
  {
    Job job(first);
    ASSERT_TRUE(job.Start(ResumeSettings(id, root)));
    // The stop waits until 100 pages are done and a later request is held. That makes the cached
    // prefix known and guarantees some pages are still missing.
    ASSERT_TRUE(WaitUntil([&] { return first.Of<PageDoneEvent>().size() >= 100 && *held >= 1; },
                          std::chrono::seconds(60)));
    // Stop comes before release, so the held requests answer a job that is already stopping.
    job.Stop();
    *release = true;
    job.Wait();
  }
  ASSERT_EQ(first.Of<FinishedEvent>().back().outcome, JobOutcome::Stopped);
  // symlink_status makes sure the cache is a real folder and not a link to one.
  ASSERT_TRUE(fs::is_directory(fs::symlink_status(cache)));
  struct stat st {};
  ASSERT_EQ(::stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::set<int> cached = CachedPages(cache);
  for (int k = 1; k <= 100; ++k) ASSERT_TRUE(cached.count(k)) << "page " << k << " not kept";
  // Fewer than 300 pages are cached, so the second run has pages to fetch.
  ASSERT_LT(cached.size(), 300u);

  std::multiset<int> missing;
  for (int k = 1; k <= 300; ++k)
    if (!cached.count(k)) missing.insert(k);
  const std::size_t before = LastSequence();
  EventLog second;
  const FinishedEvent resumed = RunToEnd(ResumeSettings(id, root), second);
  EXPECT_EQ(resumed.outcome, JobOutcome::Done);
  // The resumed run must ask for exactly the uncached pages, each of them once.
  EXPECT_EQ(PagesAskedFor(id, before), missing);
  EXPECT_TRUE(resumed.text == full.text) << "the resumed text differs from a whole run's";
  EXPECT_EQ(second.Of<PageDoneEvent>().size(), 300u);
  // Once the text is finished, the cache is removed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(cache))) << "the cache outlived the finished text";
}

// What stands at the cache's name when a resumed run begins.
enum class Planted { LinkToFolder, DanglingLink, ForeignFolder, OpenFolder, PlainFile };

TEST_F(ResumeJob, ACacheThatIsNotOursIsNeitherReadNorWritten) {
  const std::string id = "resumehostile";
  Service().AddDocument(sim::GeneratedDocument(id, 6));
  const std::string expected = sim::GeneratedDocumentText(id, 6, false);
  // Each case plants something at the cache path. The run must still give the full text from the
  // service and report exactly one refused folder at that path.
  for (const Planted planted : {Planted::LinkToFolder, Planted::DanglingLink,
                                Planted::ForeignFolder, Planted::OpenFolder, Planted::PlainFile}) {
    SCOPED_TRACE(static_cast<int>(planted));
    ScratchFolder scratch("resumehostile");
    const fs::path root = scratch.path() / "out";
    const fs::path elsewhere = scratch.path() / "elsewhere";
    fs::create_directories(root);
    fs::create_directories(elsewhere);
    const fs::path cache = PageCacheFolder(root.string(), id);
    // A page of someone else's making that must never reach the text.
    const std::string planted1 = "planted page\r\n";
    switch (planted) {
      case Planted::LinkToFolder:
        fs::create_directory_symlink(elsewhere, cache);
        break;
      case Planted::DanglingLink:
        fs::create_directory_symlink(scratch.path() / "nothing", cache);
        break;
      case Planted::ForeignFolder:
        fs::create_directory(cache);
        ASSERT_EQ(::chmod(cache.c_str(), 0700), 0);
        // Another user's folder takes root to make.
        if (::geteuid() != 0) continue;
        ASSERT_EQ(::chown(cache.c_str(), 65534, 65534), 0);
        break;
      case Planted::OpenFolder:
        fs::create_directory(cache);
        ASSERT_EQ(::chmod(cache.c_str(), 0755), 0);
        break;
      case Planted::PlainFile:
        WriteFileForTest(cache, "not a folder");
        break;
    }
    // Wherever a folder can be reached at the cache path, a job file and a planted first page are
    // written in the cache's layout. A job that trusted that folder would take page 1 from there.
    if (planted != Planted::DanglingLink && planted != Planted::PlainFile) {
      const fs::path target = planted == Planted::LinkToFolder ? elsewhere : cache;
      WriteFileForTest(target / "job", "tessaly pages 1\npages 6\nblank 1\ntrim 0\n");
      WriteFileForTest(target / "\xE6\x96\x87\xE5\xBA\x93_1.txt", planted1);
    }
    // The kind of entry is recorded without following links, so the check after the run sees
    // whether it was replaced or removed.
    const auto before = fs::exists(fs::symlink_status(cache)) ? fs::symlink_status(cache).type()
                                                              : fs::file_type::not_found;

    EventLog log;
    const FinishedEvent finished = RunToEnd(ResumeSettings(id, root), log);
    EXPECT_EQ(finished.outcome, JobOutcome::Done);
    EXPECT_EQ(finished.text, expected);
    const auto refused = log.Of<FolderRefusedEvent>();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].path, cache.string());
    EXPECT_FALSE(refused[0].reason.empty());
    // Left as it was found, and nothing written through it.
    EXPECT_EQ(fs::symlink_status(cache).type(), before);
    if (planted == Planted::LinkToFolder) {
      // The link's target still holds only the planted files, so nothing was added through the
      // link.
      EXPECT_EQ(scratch.Entries("elsewhere"),
                (std::vector<std::string>{"elsewhere/job", "elsewhere/文库_1.txt"}));
    }
    if (planted == Planted::DanglingLink) {
      // The dangling link's target was not created.
      EXPECT_FALSE(fs::exists(scratch.path() / "nothing"));
    }
  }
}

// Kept pages of a run with other clean-up options would not give this run's
// text: they are dropped and every page is fetched again.
TEST_F(ResumeJob, PagesKeptForOtherOptionsAreFetchedAgain) {
  const std::string id = "resumeoptions";
  Service().AddDocument(sim::GeneratedDocument(id, 4));
  ScratchFolder scratch("resumeoptions");
  const fs::path root = scratch.path();
  // Opens a cache for the same id with options other than ResumeSettings uses, then plants a stale
  // first page in it.
  const OpenedPageCache made = OpenPageCache(root.string(), id, {4, true, true});
  ASSERT_FALSE(made.folder.empty());
  WriteFileForTest(fs::path(made.folder) / "\xE6\x96\x87\xE5\xBA\x93_1.txt", "stale\r\n");

  const std::size_t before = LastSequence();
  EventLog log;
  const FinishedEvent finished = RunToEnd(ResumeSettings(id, root), log);
  EXPECT_EQ(finished.text, sim::GeneratedDocumentText(id, 4, false));
  // All four pages were fetched again, so the stale page was not used.
  EXPECT_EQ(PagesAskedFor(id, before), (std::multiset<int>{1, 2, 3, 4}));
  // Dropping pages because the options differ is not reported as a refused folder.
  EXPECT_TRUE(log.Of<FolderRefusedEvent>().empty());
}

}  // namespace
}  // namespace tessaly
