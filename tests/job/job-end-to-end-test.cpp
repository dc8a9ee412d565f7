// Whole jobs on the window model against the document-service simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "job-harness.h"
#include "job/run-job.h"
#include "support/program-directory.h"

// The tables of cases below are aligned by hand, one row a case.
// clang-format off

namespace tessaly {
namespace {

using testing::Gbk;
using testing::JobHarness;
using testing::Recorded;
using testing::ScratchFolder;
using testing::Service;

// Builds one positioned item: the UTF-8 text is converted to GBK, y and h place it on the page,
// and ps defaults to an empty JSON object.
sim::SimItem Item(const char* utf8, double y, double h, const char* ps = "{}") {
  sim::SimItem item;
  item.text = Utf8ToGbk(utf8);
  item.y = y;
  item.h = h;
  item.ps = ps;
  return item;
}

sim::SimPage PageOf(std::vector<sim::SimItem> items) {
  sim::SimPage page;
  page.items = std::move(items);
  return page;
}

// The single item must never appear in a result: the page's fault keeps it from being read, so any
// sign of it in a text means a faulted page was taken.
sim::SimPage FaultPage(sim::Fault fault) {
  sim::SimPage page = PageOf({Item("never seen", 100, 20, "{\"_enter\":1}")});
  page.fault = fault;
  return page;
}

// The layout examples: A/B/C, a gap of exactly 0, a dropped empty item, a ps
// with further keys, and a page with blank lines.
sim::SimDocument LayoutDocument(const std::string& id) {
  // The expected texts for this document are written out in the two layout rows: B and C share y
  // 130 and join as BC; D at y 100 with h 20 and E at y 120 leave a gap of 0 and join as D E; the
  // empty item at y 200 leaves no trace.
  sim::SimDocument document;
  document.id = id;
  document.title = Gbk("版式");
  document.pages.push_back(PageOf({Item("A ", 100, 20), Item("B", 130, 20), Item("C", 130, 20, "{\"_enter\":1}")}));
  document.pages.push_back(PageOf({Item("D ", 100, 20), Item("E", 120, 20), Item("", 200, 20),
                                   Item("G", 300, 20), Item("H", 330, 20, "{\"_enter\":1,\"x\":2}")}));
  // The \r\n item between P and Q gives two empty lines when blank lines are kept and none when
  // they are deleted.
  document.pages.push_back(PageOf({Item("P", 100, 20, "{\"_enter\":1}"), Item("\r\n", 130, 20, "{\"_enter\":1}"),
                                   Item("Q", 160, 20, "{\"_enter\":1}")}));
  return document;
}

// adjust is optional; an empty function leaves the generated document as it is.
sim::SimDocument Generated(const std::string& id, int pages,
                           const std::function<void(sim::SimDocument&)>& adjust = {}) {
  sim::SimDocument document = sim::GeneratedDocument(id, pages);
  if (adjust) adjust(document);
  return document;
}

// Rows fill these by position: {2, false, true} is two threads, blank lines deleted, lines
// trimmed.
struct Options {
  int threads = 5;
  bool keepBlankLines = false;
  bool trim = false;
  // Each page attempt's time: the protocol's 5 s unless a row waits out attempts.
  double pageAttemptSeconds = 5.0;
};

struct JobCase {
  const char* name;
  sim::SimDocument document;
  std::string address;  // empty: the document's https view address
  Options options;
  std::string expectedText;  // GBK
  ProbeKind kind;
  // The worker threads the job reports started: capped by the page count, 3 for three pages on
  // twenty threads, and 0 when nothing is listed.
  int workers;
  // 1-based numbers of the pages that failed, as FailedPages reports them.
  std::vector<std::int32_t> failedPages;
  // Further checks on the requests the service saw for this case.
  std::function<void(const std::vector<sim::RecordedRequest>&)> requests;
};

// Exact path match, so only this document's view and batch pages, in arrival order with scheme and
// query kept.
std::vector<sim::RecordedRequest> ViewRequests(const std::vector<sim::RecordedRequest>& all,
                                               const std::string& id) {
  std::vector<sim::RecordedRequest> views;
  for (const auto& request : all) {
    if (request.Path() == "/view/" + id + ".html") views.push_back(request);
  }
  return views;
}

std::size_t CountPrefix(const std::vector<sim::RecordedRequest>& all, const std::string& prefix) {
  return static_cast<std::size_t>(std::count_if(
      all.begin(), all.end(), [&](const auto& r) { return r.Path().rfind(prefix, 0) == 0; }));
}

std::vector<JobCase> Cases() {
  std::vector<JobCase> cases;
  // Early pages answer last, so the join must go by page number.
  cases.push_back({"seven pages, five threads", Generated("e2e7", 7, [](sim::SimDocument& d) {
                     // 700 ms and 400 ms are far below the 5 s attempt time, so these pages answer
                     // late without a retry: exactly 7 content requests.
                     d.pages[0].slowAnswers = 1;
                     d.pages[0].slowDelay = std::chrono::milliseconds(700);
                     d.pages[1].slowAnswers = 1;
                     d.pages[1].slowDelay = std::chrono::milliseconds(400);
                   }),
                   "", {5}, sim::GeneratedDocumentText("e2e7", 7, false), ProbeKind::PagedDocument, 5, {},
                   [](const auto& requests) { EXPECT_EQ(CountPrefix(requests, "/sim/content/e2e7/"), 7u); }});
  // Twenty threads on three pages start only three workers.
  cases.push_back({"three pages, twenty threads", Generated("e2e3", 3), "", {20},
                   sim::GeneratedDocumentText("e2e3", 3, false), ProbeKind::PagedDocument, 3, {}, {}});
  cases.push_back({"trimmed lines", Generated("e2etrim", 4), "", {2, false, true},
                   sim::GeneratedDocumentText("e2etrim", 4, true), ProbeKind::PagedDocument, 2, {}, {}});
  // The https view page plus pn=51 and pn=101 over http; sorted as strings pn=101 comes first
  // because '1' sorts before '5'.
  cases.push_back({"120 pages: two batch pages over http", Generated("e2e120", 120), "", {20},
                   sim::GeneratedDocumentText("e2e120", 120, false), ProbeKind::PagedDocument, 20, {},
                   [](const auto& requests) {
                     const auto views = ViewRequests(requests, "e2e120");
                     ASSERT_EQ(views.size(), 3u);
                     EXPECT_TRUE(views[0].tls);
                     EXPECT_EQ(views[0].Query(), "");
                     // The two batch pages are asked for at once.
                     EXPECT_FALSE(views[1].tls);
                     EXPECT_FALSE(views[2].tls);
                     std::vector<std::string> batches = {views[1].Query(), views[2].Query()};
                     std::sort(batches.begin(), batches.end());
                     EXPECT_EQ(batches, (std::vector<std::string>{"from=search&pn=101",
                                                                  "from=search&pn=51"}));
                     EXPECT_EQ(CountPrefix(requests, "/sim/content/e2e120/"), 120u);
                   }});
  // Three pages need no batch page, so the typed http pn=51 page is followed only by the canonical
  // https page: two view requests.
  cases.push_back({"typed batch address costs the canonical page over https", Generated("e2epn", 3),
                   "http://wenku.baidu.com/view/e2epn.html?from=search&pn=51", {5},
                   sim::GeneratedDocumentText("e2epn", 3, false), ProbeKind::PagedDocument, 3, {},
                   [](const auto& requests) {
                     const auto views = ViewRequests(requests, "e2epn");
                     ASSERT_EQ(views.size(), 2u);
                     EXPECT_FALSE(views[0].tls);
                     EXPECT_EQ(views[0].Query(), "from=search&pn=51");
                     EXPECT_TRUE(views[1].tls);
                     EXPECT_EQ(views[1].Query(), "");
                   }});
  // A DOC type fails before any page is listed: no workers and no content request.
  cases.push_back({"docType DOC fails", Generated("e2eDOC", 2, [](auto& d) { d.docType = "DOC"; }), "", {5},
                   Gbk("提取失败"), ProbeKind::Failed, 0, {},
                   [](const auto& requests) { EXPECT_EQ(CountPrefix(requests, "/sim/content/e2eDOC/"), 0u); }});
  // The empty document has no id, so nothing is added to the service; nothing listens at the
  // address.
  cases.push_back({"unreachable host fails", {}, "http://127.0.0.1:1/view/nothing.html", {5}, Gbk("提取失败"),
                   ProbeKind::Failed, 0, {}, {}});
  cases.push_back({"slide document", Generated("e2eppt", 2, [](auto& d) { d.docType = "ppt"; }), "", {5},
                   // Written out, not taken from the code under test.
                   Gbk("下载地址（请自行下载）：\r\n\r\n"
                       "格式：http://wenku.baidu.com/browse/getrequest?doc_id=e2eppt&rn=每页显示数量&pn=从第几页开始获取\r\n\r\n"
                       "例如：http://wenku.baidu.com/browse/getrequest?doc_id=e2eppt&rn=10&pn=153\r\n\r\n"
                       "说明：复制到浏览器即可下载，下载到本地的是.swf文件，想转换成pdf或者word的，百度一下，工具都有"),
                   ProbeKind::SlideDocument, 0, {}, {}});
  cases.push_back({"layout, blank lines deleted", LayoutDocument("e2elay1"), "", {5},
                   "A \r\nBC\r\nD EGH\r\nP\r\nQ\r\n", ProbeKind::PagedDocument, 3, {}, {}});
  cases.push_back({"layout, blank lines kept, lines trimmed", LayoutDocument("e2elay2"), "", {5, true, true},
                   "A\r\nBC\r\nD EGH\r\nP\r\n\r\n\r\nQ\r\n", ProbeKind::PagedDocument, 3, {}, {}});
  {
    sim::SimDocument bad;
    bad.id = "e2ebad";
    bad.title = Gbk("坏页");
    bad.pages.push_back(PageOf({Item("ok", 100, 20, "{\"_enter\":1}")}));
    bad.pages.push_back(FaultPage(sim::Fault::kCutOff));
    bad.pages.push_back(FaultPage(sim::Fault::kNotFound));
    bad.pages.push_back(FaultPage(sim::Fault::kNoItemList));
    bad.pages.push_back(PageOf({}));  // blank: read, not a failure
    bad.pages.push_back(FaultPage(sim::Fault::kEmptyBody));
    bad.pages.push_back(PageOf({Item("end", 100, 20, "{\"_enter\":1}")}));
    // Faulted pages 2, 3, 4 and 6 fail; page 5 is empty but answered, so it adds neither text nor
    // a failure.
    cases.push_back({"pages that cannot be read", bad, "", {3}, "ok\r\nend\r\n", ProbeKind::PagedDocument, 3,
                     {2, 3, 4, 6}, {}});
  }
  cases.push_back({"lists without entries", Generated("e2eempty", 3, [](auto& d) { d.emptyLists = true; }), "",
                   {5}, "", ProbeKind::PagedDocument, 0, {}, {}});
  // The three rows share one name, kept apart by the index prefix of the test name; the ids
  // e2etotneg, e2etotabc and e2etotbig are picked from the first character.
  for (const char* total : {"-5", "abc", "1000000000000"}) {
    cases.push_back({"odd totalPageNum", Generated(std::string("e2etot") + (total[0] == '-' ? "neg" : total[0] == 'a' ? "abc" : "big"), 2,
                                                   [total](auto& d) { d.totalPageNum = total; }),
                     "", {5}, "", ProbeKind::PagedDocument, 2, {}, {}});
    // The expected text needs the id chosen in the push above, so it is filled in on the row just
    // added.
    cases.back().expectedText = sim::GeneratedDocumentText(cases.back().document.id, 2, false);
  }
  // 20u << 20 is 20,971,520 bytes of padding on the view page.
  cases.push_back({"view page of 20 MB", Generated("e2ehuge", 2, [](auto& d) { d.viewPadding = 20u << 20; }), "",
                   {5}, sim::GeneratedDocumentText("e2ehuge", 2, false), ProbeKind::PagedDocument, 2, {}, {}});
  cases.push_back({"a page that never answers", Generated("e2estall", 3, [](auto& d) {
                     d.pages[1] = FaultPage(sim::Fault::kStall);
                     // Half-second attempts over http: no handshake can use one up.
                     d.contentScheme = "http";
                   }),
                   "", {3, false, false, 0.5}, sim::GeneratedPageFile("e2estall", 1, false) + sim::GeneratedPageFile("e2estall", 3, false),
                   ProbeKind::PagedDocument, 3, {2},
                   [](const auto& requests) { EXPECT_EQ(CountPrefix(requests, "/sim/content/e2estall/2.json"), 3u); }});
  return cases;
}

// Lets gtest print a row by its name instead of dumping the struct's bytes.
void PrintTo(const JobCase& row, std::ostream* out) { *out << row.name; }

class JobEndToEnd : public ::testing::TestWithParam<JobCase> {};

TEST_P(JobEndToEnd, Row) {
  const JobCase& row = GetParam();
  ScratchFolder scratch("e2e");
  Service();  // started before TMPDIR points into the scratch folder
  std::filesystem::create_directories(scratch.path() / "tmp");
  ::setenv("TMPDIR", (scratch.path() / "tmp").c_str(), 1);
  // The program directory and TMPDIR both point into the scratch folder, so the check that only
  // tmp is left covers every file the job writes.
  SetProgramDirectory(scratch.path().string());

  // Rows without an id, such as the unreachable host, add no document.
  if (!row.document.id.empty()) Service().AddDocument(row.document);
  // Clearing after the add leaves only this job's requests for the row's own checks.
  Service().ClearRequests();
  JobHarness job;
  job.Configure(row.address.empty() ? sim::DocService::ViewAddress(row.document.id) : row.address,
                row.options.threads, row.options.keepBlankLines, row.options.trim);
  PageFetchPolicy policy;
  policy.attemptSeconds = row.options.pageAttemptSeconds;
  // The policy is set before Run so every page attempt uses the row's time.
  job.presenter.SetPageFetchPolicy(policy);
  job.Run();

  EXPECT_EQ(job.window.GetText(Control::编辑框1), row.expectedText);
  EXPECT_EQ(job.state.result.kind, row.kind);
  EXPECT_EQ(job.state.result.workersStarted, row.workers);
  EXPECT_EQ(FailedPages(job.state), row.failedPages);
  // The final reset.
  EXPECT_EQ(job.window.GetText(Control::按钮1), Gbk("提取"));
  // Full, as after every job, but for a failure, which must not look like success.
  EXPECT_EQ(job.window.Width(Control::标签2), row.kind == ProbeKind::Failed ? 0 : 670);
  EXPECT_FALSE(job.window.IsVisible(Control::标签4));
  EXPECT_FALSE(job.window.IsVisible(Control::标签3));
  EXPECT_TRUE(job.window.IsEnabled(Control::按钮1));
  EXPECT_FALSE(job.state.PageQueueOpen());
  EXPECT_TRUE(job.state.workerThreads.empty());
  // After the job the queue is closed, no worker thread is held and the active count is back at 0.
  EXPECT_EQ(job.state.ActiveWorkerCount.load(), 0);
  // No page file or page folder is left, and nothing was written beside the program.
  EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"tmp"});

  const auto log = job.Log();
  // The first message box in the log: a failure must show one, any other kind none.
  const auto box = std::find_if(log.begin(), log.end(), [](const Recorded& r) { return r.kind == Recorded::Kind::MessageBox; });
  if (row.kind == ProbeKind::Failed) {
    ASSERT_NE(box, log.end());
    // 提取失败, then the reason on a line of its own.
    const Text firstLines = Gbk("提取失败\n原因：");
    EXPECT_EQ(box->text.substr(0, firstLines.size()), firstLines);
    EXPECT_GT(box->text.size(), firstLines.size());
    EXPECT_EQ(box->title, Gbk("温馨提示："));
    // The result box reads 提取失败 only after the box was answered.
    const auto failedText = std::find_if(log.begin(), log.end(), [](const Recorded& r) {
      return r.kind == Recorded::Kind::Change && r.change.control == Control::编辑框1 &&
             r.change.text == Gbk("提取失败");
    });
    EXPECT_LT(box - log.begin(), failedText - log.begin());
  } else {
    EXPECT_EQ(box, log.end());
  }
  if (row.kind == ProbeKind::PagedDocument || row.kind == ProbeKind::SlideDocument) {
    // The result box's selection starts at 0 after a paged or slide result.
    EXPECT_EQ(job.window.SelectionStart(Control::编辑框1), 0);
  }
  if (row.requests) row.requests(Service().Requests());
  SetProgramDirectory("");
  ::unsetenv("TMPDIR");
}

INSTANTIATE_TEST_SUITE_P(Documents, JobEndToEnd, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<JobCase>& info) {
                           // Row names may repeat and hold spaces or colons; the index prefix
                           // keeps them unique and each non-alphanumeric character becomes _, so
                           // row 3 is 3_120_pages__two_batch_pages_over_http.
                           std::string name = std::to_string(info.index) + "_";
                           for (const char* c = info.param.name; *c; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

TEST(JobProgress, TextsSeenByTheModelInOrder) {
  ScratchFolder scratch("progress");
  SetProgramDirectory(scratch.path().string());
  sim::SimDocument document = sim::GeneratedDocument("e2eprog", 3);
  // Every page gets a 1500-byte picture, over the 1000-byte threshold, so all three are saved.
  for (auto& page : document.pages) page.imageBytes = 1500;
  document.title = Gbk("进度");
  Service().AddDocument(document);
  JobHarness job;
  job.Configure(sim::DocService::ViewAddress("e2eprog"), 1, false, false, true);
  job.Run();

  // One thread on three pages shows 33%, 67% and 100%: 2 of 3 is 66.7 and is rounded to 67.
  const std::vector<Text> status = {Gbk("正在提取..."),     Gbk("已提取：33%"),        Gbk("已提取：67%"),
                                    Gbk("已提取：100%"),    Gbk("转换中..."),          Gbk("转换完成"),
                                    Gbk("正在提取图片..."), Gbk("正在提取图片...33%"), Gbk("正在提取图片...67%"),
                                    Gbk("正在提取图片...100%")};
  EXPECT_EQ(job.TextsOf(Control::标签4), status);
  // The counter is blanked before the pages and again before the pictures.
  const std::vector<Text> counter = {"",
                                     Gbk("（第1页/共3页）"),
                                     Gbk("（第2页/共3页）"),
                                     Gbk("（第3页/共3页）"),
                                     "",
                                     Gbk("（第1张/共3张）"),
                                     Gbk("（第2张/共3张）"),
                                     Gbk("（第3张/共3张）")};
  EXPECT_EQ(job.TextsOf(Control::标签3), counter);
  EXPECT_EQ(job.TextsOf(Control::按钮1), (std::vector<Text>{Gbk("停止"), Gbk("提取")}));

  // The image root lies beside the program, with a folder named after the title.
  const auto folder = scratch.path() / GbkToUtf8(Text(texts::kImageRoot)) / GbkToUtf8(Gbk("进度"));
  for (int n = 1; n <= 3; ++n) {
    std::ifstream in(folder / (std::to_string(n) + ".png"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each saved file must equal the picture the simulator made for its page.
    EXPECT_EQ(bytes, sim::MakePng(1500, static_cast<unsigned>(n))) << n;
  }
  // The picture folder is opened once, after the job.
  EXPECT_EQ(job.Opened(), (std::vector<Text>{FromSystemPath(folder.string())}));
  SetProgramDirectory("");
}

struct ImageCase {
  const char* name;
  const char* title;  // UTF-8
  // Pictures per page: bytes, with Content-Length.
  std::vector<std::pair<std::size_t, bool>> pictures;
  // Jobs run one after another on the same document.
  int runs;
  // Expected files under 提取到的图片 as folder -> {file name -> page}; a folder
  // of "*" stands for the date-time folder.
  std::string folder;
  std::vector<std::pair<std::string, int>> files;
  // The pictures as one PDF per run, in 提取到的图片 ("ID" stands for the docId).
  std::vector<std::string> pdfs;
};

// Traced: row 1 keeps pages 1 and 4 (1000 is not over the threshold, page 3 lacks a length) and
// numbers them 1.png and 2.png in save order; row 2's second run continues at 4.png and its PDF
// takes (2); titles with ?, / or only dots fall back to a 14-digit date-time folder and name the
// PDF by docId.
const ImageCase kImageCases[] = {
    {"kept only over 1000 bytes with a length", "图集", {{1500, true}, {1000, true}, {1500, false}, {1001, true}}, 1,
     "图集", {{"1.png", 1}, {"2.png", 4}}, {"图集.pdf"}},
    {"a second run continues the numbers", "两次", {{1500, true}, {1200, true}, {1300, true}}, 2, "两次",
     {{"1.png", 1}, {"2.png", 2}, {"3.png", 3}, {"4.png", 1}, {"5.png", 2}, {"6.png", 3}},
     {"两次.pdf", "两次 (2).pdf"}},
    {"a title with ? takes the date-time folder", "问?号", {{1500, true}}, 1, "*", {{"1.png", 1}}, {"ID.pdf"}},
    {"a title with / takes the date-time folder", "../逃逸", {{1500, true}}, 1, "*", {{"1.png", 1}}, {"ID.pdf"}},
    {"a title of dots takes the date-time folder", "..", {{1500, true}}, 1, "*", {{"1.png", 1}}, {"ID.pdf"}},
    {"an empty title saves into the image root", "", {{1500, true}, {1500, true}}, 1, "",
     {{"1.png", 1}, {"2.png", 2}}, {"ID.pdf"}},
};

TEST(JobImages, NumberingFoldersAndFilter) {
  int index = 0;
  // Each row gets its own scratch folder and id, e2eimg0, e2eimg1 and so on, so rows share nothing
  // but the service.
  for (const ImageCase& row : kImageCases) {
    SCOPED_TRACE(row.name);
    ScratchFolder scratch("images" + std::to_string(index));
    SetProgramDirectory(scratch.path().string());
    const std::string id = "e2eimg" + std::to_string(index++);
    sim::SimDocument document = sim::GeneratedDocument(id, static_cast<int>(row.pictures.size()));
    document.title = Gbk(row.title);
    for (std::size_t p = 0; p < row.pictures.size(); ++p) {
      document.pages[p].imageBytes = row.pictures[p].first;
      document.pages[p].imageContentLength = row.pictures[p].second;
    }
    Service().AddDocument(document);
    std::vector<Text> opened;
    for (int run = 0; run < row.runs; ++run) {
      JobHarness job;
      job.Configure(sim::DocService::ViewAddress(id), 5, false, false, true);
      job.Run();
      for (const auto& path : job.Opened()) opened.push_back(path);
    }
    const auto root = scratch.path() / GbkToUtf8(Text(texts::kImageRoot));
    std::filesystem::path folder = row.folder.empty() ? root : root / row.folder;
    // The single directory under the root must carry a 14-digit name.
    if (row.folder == "*") {
      std::vector<std::filesystem::path> folders;
      for (const auto& entry : std::filesystem::directory_iterator(root))
        if (entry.is_directory()) folders.push_back(entry.path());
      ASSERT_EQ(folders.size(), 1u);
      EXPECT_TRUE(std::regex_match(folders[0].filename().string(), std::regex("[0-9]{14}")))
          << folders[0].filename();
      folder = folders[0];
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() != ".pdf") names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::vector<std::string> pdfs, expectedPdfs;
    for (const auto& entry : std::filesystem::directory_iterator(root))
      if (entry.path().extension() == ".pdf") pdfs.push_back(entry.path().filename());
    // ID.pdf becomes e2eimg2.pdf for the third row; other names are taken as written.
    for (std::string name : row.pdfs) expectedPdfs.push_back(name.rfind("ID", 0) == 0 ? id + name.substr(2) : name);
    std::sort(pdfs.begin(), pdfs.end());
    std::sort(expectedPdfs.begin(), expectedPdfs.end());
    EXPECT_EQ(pdfs, expectedPdfs);
    std::vector<std::string> expectedNames;
    for (const auto& [name, page] : row.files) expectedNames.push_back(name);
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(names, expectedNames);
    for (const auto& [name, page] : row.files) {
      std::ifstream in(folder / name, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Each file is compared with the picture of the page the row names for it.
      EXPECT_EQ(bytes, sim::MakePng(row.pictures[static_cast<std::size_t>(page - 1)].first,
                                    static_cast<unsigned>(page)))
          << name;
    }
    // Nothing outside the program's folder: only the image root was made there.
    std::vector<std::string> top;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) top.push_back(entry.path().filename());
    EXPECT_EQ(top, std::vector<std::string>{root.filename().string()});
    // One folder opening per run, each the picture folder.
    EXPECT_EQ(opened.size(), static_cast<std::size_t>(row.runs));
    for (const auto& path : opened) EXPECT_EQ(path, FromSystemPath(folder.string()));
  }
  SetProgramDirectory("");
}

TEST(JobImages, LongTitleStaysInsideTheImageRoot) {
  ScratchFolder scratch("longtitle");
  SetProgramDirectory(scratch.path().string());
  sim::SimDocument document = sim::GeneratedDocument("e2elong", 1);
  document.pages[0].imageBytes = 1500;
  // 5000 one-byte characters, more than a file name can hold.
  document.title = std::string(5000, 'x');
  Service().AddDocument(document);
  JobHarness job;
  job.Configure(sim::DocService::ViewAddress("e2elong"), 5, false, false, true);
  job.Run();
  const auto root = scratch.path() / GbkToUtf8(Text(texts::kImageRoot));
  std::vector<std::string> files;
  // Walking the whole scratch folder but naming files relative to the image root makes a file
  // outside the root show a leading .. and fail the checks below.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.path())) {
    if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), root).string());
  }
  // The picture in the date-time folder, and their PDF beside it, its name
  // shortened to what the file system takes.
  ASSERT_EQ(files.size(), 2u);
  std::sort(files.begin(), files.end());
  EXPECT_TRUE(std::regex_match(files[0], std::regex("[0-9]{14}/1\\.png"))) << files[0];
  // Between 200 and 246 of the 5000 x's remain in the PDF's name.
  EXPECT_TRUE(std::regex_match(files[1], std::regex("x{200,246}\\.pdf"))) << files[1];
  SetProgramDirectory("");
}

}  // namespace
}  // namespace tessaly
// clang-format on
