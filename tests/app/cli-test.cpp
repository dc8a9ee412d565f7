// tessaly-cli as a user runs it, against the simulator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include "cli-runner.h"
#include "job-harness.h"

// The tables of cases below are aligned by hand, one row a case.
// clang-format off

extern char** environ;

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using testing::CliPath;
using testing::CliRun;
using testing::Gbk;
using testing::ReadFile;
using testing::RunCli;
using testing::ScratchFolder;
using testing::Service;
using testing::WaitUntil;

// One row of the table run by CliTable: the document the simulator serves, the command line, and
// what stdout, the exit status and stderr must show. The rows expect status 0 on success, 1 when
// the document cannot be extracted, 2 for a bad command line, 3 for a failed download, 4 when
// pages fail and 5 when output cannot be written.
struct CliCase {
  const char* name;
  sim::SimDocument document;  // id empty: none served
  std::vector<std::string> arguments;  // "@" stands for the document's view address
  std::optional<std::string> expectedOut;  // exact bytes; none: not looked at
  int status;
  // Each piece is searched for from the end of the previous match. So a piece that occurs twice
  // must be listed twice, and a missing piece leaves the start where it was.
  std::vector<std::string> errContains;  // UTF-8, in this order
  // Extra variables for the command's environment. kChinese switches its messages to Chinese, so
  // the rows with Chinese pieces need it.
  std::vector<std::string> environment = {};  // e.g. the language of the texts looked for
};

// The same LANG value that HelpNamesEveryOptionVariableAndStatus uses to get the Chinese help.
const std::string kChinese = "LANG=zh_CN.UTF-8";

// Takes the document by value and returns it with only docType changed. This lets a row serve a
// generated document under another type, such as "DOC", which the command refuses with status 1.
sim::SimDocument WithType(sim::SimDocument document, const std::string& type) {
  document.docType = type;
  return document;
}

// Built once, when the suite is instantiated; each row holds its own copy of its document.
std::vector<CliCase> Cases() {
  sim::SimDocument sample;
  EXPECT_TRUE(sim::LoadSampleDocument(sim::DefaultSamplePath(), sample));
  const std::string sampleText = GbkToUtf8(sim::SampleDocumentText(sim::DefaultSamplePath()));
  // Page index 1 is page 2: the row expects pages 1 and 3 on stdout, status 4 and a message naming
  // page 2.
  sim::SimDocument broken = sim::GeneratedDocument("clibad", 3);
  broken.pages[1].fault = sim::Fault::kNotFound;
  // A fault on the batch rather than on one page: 60 pages give the first 50 on stdout and a
  // single failure line for pages 51 to 60.
  sim::SimDocument lostBatch = sim::GeneratedDocument("clilost", 60);
  lostBatch.batchFault = sim::Fault::kNotFound;
  // A txt document whose download address is port 1 on loopback, where the connection is refused.
  // That gives status 3, and stdout is left unchecked.
  sim::SimDocument text = WithType(sim::GeneratedDocument("clitxt", 1), "txt");
  text.textDocumentAddress = "http://127.0.0.1:1/file.txt";
  // Rows with status 2 serve no document and pass the placeholder address "x", since their
  // arguments are rejected.
  return {
      {"the bundled sample", sample, {"--no-open", "@"}, sampleText, 0,
       {"正在提取...", "已提取：", "（第1页/共", "转换中...", "转换完成"}, {kChinese}},
      {"gbk output, 7 pages, 3 threads", sim::GeneratedDocument("cli7", 7), {"-t", "3", "--encoding", "gbk", "@"},
       sim::GeneratedDocumentText("cli7", 7, false), 0, {}},
      {"trimmed, quiet", sim::GeneratedDocument("clitrim", 2), {"--trim", "-q", "@"},
       GbkToUtf8(sim::GeneratedDocumentText("clitrim", 2, true)), 0, {}},
      {"unknown type", WithType(sim::GeneratedDocument("cliDOC", 1), "DOC"), {"@"}, "", 1,
       {"温馨提示： 提取失败", "unknown document type \"DOC\""}, {kChinese}},
      {"no server at all", {}, {"-q", "http://127.0.0.1:1/view/x.html"}, "", 1, {"connection refused"}},
      {"a page without document data", {}, {"-q", "https://wenku.baidu.com/sim/no-such-route.html"}, "", 1,
       {"HTTP status 404"}},
      {"a page that cannot be read", broken, {"-q", "@"},
       GbkToUtf8(sim::GeneratedPageFile("clibad", 1, false) + sim::GeneratedPageFile("clibad", 3, false)), 4,
       {"第2页提取失败"}, {kChinese}},
      // Pages 51 to 60 are on a batch page that cannot be read: one line for them.
      {"a batch page that cannot be read", lostBatch, {"-q", "-t", "20", "@"},
       GbkToUtf8(sim::GeneratedDocumentText("clilost", 50, false)), 4, {"第51-60页提取失败\n"}, {kChinese}},
      {"text download refused", text, {"-q", "--no-open", "@"}, std::nullopt, 3, {"下载失败"}},
      {"thread count 0", {}, {"-t", "0", "x"}, "", 2, {"from 1 to 20", "--help"}},
      {"thread count 21", {}, {"--threads=21", "x"}, "", 2, {"from 1 to 20"}},
      {"thread count x", {}, {"-t", "x", "x"}, "", 2, {"\"x\""}},
      {"no address", {}, {"--trim"}, "", 2, {"no document address"}},
      {"a batch file that is missing", {}, {"-a", "/nonexistent/list"}, "", 2, {"cannot read the batch file"}},
      {"bundled thread count 0", {}, {"-qt0", "x"}, "", 2, {"from 1 to 20"}},
      {"a value missing", {}, {"x", "-t"}, "", 2, {"option --threads needs a value"}},
      {"a flag given a value", {}, {"--trim=1x", "x"}, "", 2, {"option --trim takes no value"}},
      {"unknown bundled option", {}, {"-qz", "x"}, "", 2, {"unknown option -z"}},
      {"unknown option", {}, {"--frobnicate", "x"}, "", 2, {"unknown option --frobnicate"}},
      {"bad encoding", {}, {"--encoding", "latin1", "x"}, "", 2, {"utf-8 or gbk"}},
      // Would have been sent as "??".
      {"address bytes that are not text", {}, {"https://wenku.baidu.com/view/\xFF\xFE.html"}, "", 2,
       {"not valid UTF-8"}},
  };
}

// Lets gtest print a row by its name in failure messages instead of its bytes.
void PrintTo(const CliCase& row, std::ostream* out) { *out << row.name; }

class CliTable : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliTable, Row) {
  const CliCase& row = GetParam();
  ScratchFolder scratch("cli");
  // Rows with an empty id serve nothing. The environment is still exported for every row, and
  // those rows give a literal address rather than "@".
  if (!row.document.id.empty()) Service().AddDocument(row.document);
  Service().ExportEnvironment();
  std::vector<std::string> arguments = row.arguments;
  for (auto& a : arguments) {
    if (a == "@") a = sim::DocService::ViewAddress(row.document.id);
  }
  // The output folder goes in front, so each row's own arguments stay last. "a value missing"
  // therefore still ends on a bare -t.
  arguments.insert(arguments.begin(), {"-d", scratch.path().string()});
  const CliRun run = RunCli(arguments, scratch.path(), row.environment);
  EXPECT_EQ(run.status, row.status) << run.err;
  if (row.expectedOut) {
    EXPECT_EQ(run.out, *row.expectedOut);
  }
  // For example, the sample row needs "正在提取..." before "已提取：", and that before "转换完成".
  std::size_t from = 0;
  for (const auto& piece : row.errContains) {
    const std::size_t at = run.err.find(piece, from);
    EXPECT_NE(at, std::string::npos) << "\"" << piece << "\" not in order in:\n" << run.err;
    if (at != std::string::npos) from = at + piece.size();
  }
  // A successful run without -q must write progress to stderr. This looks at the row's arguments,
  // where "-q" is a whole argument; bundled forms such as "-qt0" are not counted.
  if (row.status == 0 && std::find(row.arguments.begin(), row.arguments.end(), "-q") == row.arguments.end()) {
    EXPECT_NE(run.err.find("\n"), std::string::npos);  // one line per change
  }
}

// Test names are the row index plus the row name, with every byte that is not a letter or digit
// turned into '_'. For example, row 1 becomes "1_gbk_output__7_pages__3_threads". The index keeps
// names unique, and the cast keeps bytes above 127 valid for isalnum.
INSTANTIATE_TEST_SUITE_P(Runs, CliTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CliCase>& info) {
                           std::string name = std::to_string(info.index) + "_";
                           for (const char* c = info.param.name; *c; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

// Runs the command twice into the same folder, first with --no-open and then with --open.
// TESSALY_OPEN_COMMAND points at a script that records its first argument.
TEST(Cli, ImagesFolderOpenedThroughTheOpenCommand) {
  ScratchFolder scratch("cliopen");
  sim::SimDocument document = sim::GeneratedDocument("cliimg", 2);
  document.title = Gbk("图片");
  Service().AddDocument(document);
  Service().ExportEnvironment();
  // The script writes to a .part file and renames it, so the wait below never sees "opened" half
  // written.
  const auto opener = scratch.path() / "opener.sh";
  {
    std::ofstream script(opener);
    script << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (scratch.path() / "opened.part").string() << "\"\nmv \""
           << (scratch.path() / "opened.part").string() << "\" \"" << (scratch.path() / "opened").string() << "\"\n";
  }
  // owner_all includes execute, so the command can run the script.
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  const auto out = scratch.path() / "out";
  std::filesystem::create_directories(out);

  const CliRun noOpen = RunCli({"-q", "--images", "--no-open", "-d", out.string(),
                                sim::DocService::ViewAddress("cliimg")},
                               scratch.path(), {"TESSALY_OPEN_COMMAND=" + opener.string()});
  EXPECT_EQ(noOpen.status, 0) << noOpen.err;
  const CliRun run = RunCli({"-q", "--images", "--open", "-d", out.string(), sim::DocService::ViewAddress("cliimg")},
                            scratch.path(), {"TESSALY_OPEN_COMMAND=" + opener.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto folder = out / "提取到的图片" / "图片";
  // The opener may finish after the command has exited, so the test polls for up to 10 s.
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(scratch.path() / "opened"); }, 10s));
  EXPECT_EQ(ReadFile(scratch.path() / "opened"), folder.string());
  // Generated documents have one picture over the threshold in two pages; the
  // second run numbers on.
  EXPECT_EQ(ReadFile(folder / "1.png"), sim::MakePng(1201, 1));
  EXPECT_EQ(ReadFile(folder / "2.png"), sim::MakePng(1201, 1));
  // Each run saved exactly one picture, numbered after what was already in the folder.
  EXPECT_FALSE(std::filesystem::exists(folder / "3.png"));
}

// Each pass runs from a working folder named with characters GBK cannot hold, or with bytes that
// are not UTF-8. The relative -d "d/e" is resolved against that folder.
TEST(Cli, AnyOutputFolderRelativeOrMissingOrNotText) {
  ScratchFolder scratch("clifolders");
  sim::SimDocument document = sim::GeneratedDocument("clifold", 3);
  document.title = Gbk("图片");
  Service().AddDocument(document);
  Service().ExportEnvironment();
  // Folder names GBK has no characters for, and bytes that are no text.
  for (const std::string& home : {std::string("muñoz 한국어"), std::string("raw\xFF\xFE")}) {
    SCOPED_TRACE(home);
    const auto cwd = scratch.path() / home;
    std::filesystem::create_directories(cwd);
    const CliRun run = RunCli({"-q", "--images", "--no-open", "-d", "d/e", sim::DocService::ViewAddress("clifold")},
                              scratch.path(), {}, cwd);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, GbkToUtf8(sim::GeneratedDocumentText("clifold", 3, false)));
    const auto folder = cwd / "d" / "e" / "提取到的图片" / "图片";
    EXPECT_EQ(ReadFile(folder / "1.png"), sim::MakePng(1201, 1));
    EXPECT_EQ(ReadFile(folder / "2.png"), sim::MakePng(1203, 3));
    // The message must carry the folder's bytes unchanged, including the raw 0xFF 0xFE ones.
    EXPECT_NE(run.err.find("images saved in " + folder.string() + "\n"), std::string::npos) << run.err;
  }
}

// A directory link stands where the title's picture folder would go, pointing at an empty folder.
TEST(Cli, APlantedLinkAtThePictureFolderIsNamedAndNotFollowed) {
  ScratchFolder scratch("clilink");
  sim::SimDocument document = sim::GeneratedDocument("clilink", 3);
  document.title = Gbk("链接");
  Service().AddDocument(document);
  Service().ExportEnvironment();
  const auto out = scratch.path() / "out";
  const auto root = out / "提取到的图片";
  const auto elsewhere = scratch.path() / "elsewhere";
  std::filesystem::create_directories(root);
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, root / "链接");

  const CliRun run = RunCli({"-q", "--images", "--no-open", "-d", out.string(), sim::DocService::ViewAddress("clilink")},
                            scratch.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, GbkToUtf8(sim::GeneratedDocumentText("clilink", 3, false)));
  // Nothing was written through the link.
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  EXPECT_NE(run.err.find("not using " + (root / "链接").string() + ": a link stands there\n"), std::string::npos)
      << run.err;
  const std::string saved = "images saved in " + root.string() + "/";
  const std::size_t at = run.err.find(saved);
  ASSERT_NE(at, std::string::npos) << run.err;
  // 16 is the length of "images saved in ". The rest of that line is the folder the command chose
  // instead of the link.
  const std::filesystem::path folder = run.err.substr(at + 16, run.err.find('\n', at) - at - 16);
  EXPECT_NE(folder, root / "链接");
  EXPECT_FALSE(std::filesystem::is_symlink(folder));
  EXPECT_EQ(ReadFile(folder / "1.png"), sim::MakePng(1201, 1));
}

// Pictures of 1500, 9000, 9100 and 1700 bytes under a 6000-byte file size limit. Only 1.png and
// 4.png can be written; 2.png and 3.png fail.
TEST(Cli, PicturesThatCannotBeWrittenAreNamedOnceThenCounted) {
  ScratchFolder scratch("clifull");
  sim::SimDocument document = sim::GeneratedDocument("clifull", 4);
  document.title = Gbk("写满");
  const std::size_t sizes[] = {1500, 9000, 9100, 1700};
  for (std::size_t p = 0; p < 4; ++p) document.pages[p].imageBytes = sizes[p];
  Service().AddDocument(document);
  Service().ExportEnvironment();
  const auto out = scratch.path() / "out";
  const auto folder = out / "提取到的图片" / "写满";
  std::filesystem::create_directories(out);

  // The command inherits a file size limit (and SIGXFSZ ignored): larger
  // pictures fail to be written as on a full disk, for root too.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limit = saved;
  limit.rlim_cur = 6000;
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const CliRun run = RunCli({"-q", "--images", "--no-open", "-d", out.string(), sim::DocService::ViewAddress("clifull")},
                            scratch.path());
  // Restored at once, so the test process itself writes without the limit from here on.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  // The first failure is named with its reason. The second appears only in the count, so "3.png"
  // is nowhere on stderr.
  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_EQ(ReadFile(folder / "1.png"), sim::MakePng(1500, 1));
  EXPECT_EQ(ReadFile(folder / "4.png"), sim::MakePng(1700, 4));
  EXPECT_FALSE(std::filesystem::exists(folder / "2.png"));
  EXPECT_FALSE(std::filesystem::exists(folder / "3.png"));
  const std::string reason = std::strerror(EFBIG);
  EXPECT_NE(run.err.find("cannot write " + (folder / "2.png").string() + ": " + reason + "\n"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("3.png"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("cannot write 1 more file(s)\n"), std::string::npos) << run.err;
  const std::string text = GbkToUtf8(sim::GeneratedDocumentText("clifull", 4, false));
  // The same two failures reach stdout as lines in Chinese after the text, each begun with "\r\n".
  EXPECT_EQ(run.out, text + "\r\n无法保存：" + (folder / "2.png").string() + "（" + reason + "）" +
                         "\r\n无法保存：另有 1 个文件");
}

TEST(Cli, OutputThatCannotBeWrittenIsNamedAndExitsFive) {
  ScratchFolder scratch("cliunwritable");
  sim::SimDocument document = sim::GeneratedDocument("clinowrite", 2);
  document.title = Gbk("图片");
  Service().AddDocument(document);
  Service().ExportEnvironment();
  const std::string address = sim::DocService::ViewAddress("clinowrite");
  // A file where the image root should be: no folder can be made below it.
  const auto out = scratch.path() / "out";
  std::filesystem::create_directories(out);
  std::ofstream(out / "提取到的图片") << "in the way";
  // The text is still written in full before the failure line, and no "images saved in" line
  // appears.
  const CliRun images = RunCli({"-q", "--images", "--no-open", "-d", out.string(), address}, scratch.path());
  EXPECT_EQ(images.status, 5) << images.err;
  const std::string text = GbkToUtf8(sim::GeneratedDocumentText("clinowrite", 2, false));
  EXPECT_EQ(images.out.substr(0, text.size()), text);
  EXPECT_NE(images.out.find("\r\n无法保存：" + (out / "提取到的图片").string()), std::string::npos) << images.out;
  EXPECT_NE(images.err.find("cannot write " + (out / "提取到的图片").string()), std::string::npos) << images.err;
  EXPECT_EQ(images.err.find("images saved in"), std::string::npos);

  // An output folder that cannot be made at all.
  const CliRun folder = RunCli({"-q", "-d", (out / "提取到的图片" / "sub").string(), address}, scratch.path());
  EXPECT_EQ(folder.status, 5);
  EXPECT_EQ(folder.out, "");
  EXPECT_NE(folder.err.find("cannot make the output folder"), std::string::npos) << folder.err;
}

TEST(Cli, HelpNamesEveryOptionVariableAndStatus) {
  ScratchFolder scratch("clihelp");
  // The same options in either language; only the words around them change.
  for (const auto& [language, heading] : {std::pair<const char*, const char*>{"LANG=C.UTF-8", "Usage: "},
                                          {"LANG=zh_CN.UTF-8", "用法："}}) {
    // `rfind(heading, 0) == 0` checks that the heading begins the output. Status codes are looked
    // for padded with two spaces, so digits inside other text do not match.
    const CliRun run = RunCli({"--help"}, scratch.path(), {language});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind(heading, 0), 0u) << language << "\n" << run.out;
    for (const char* word : {"--threads", "-t,", "--keep-blank-lines", "--trim", "--images", "--pdf", "--dir", "-d,",
                             "--output", "-o,", "--force", "--open", "--encoding", "--quiet", "-q,", "--continue",
                             "--cookies", "--cookie-jar", "--download-archive", "--help", "--version",
                             "TESSALY_CONNECT_TO", "TESSALY_CA_BUNDLE", "TESSALY_OPEN_COMMAND", "TMPDIR", "  0  ",
                             "  1  ", "  2  ", "  3  ", "  4  ", "  5  ", "  130  ", "  143  "}) {
      EXPECT_NE(run.out.find(word), std::string::npos) << language << ": " << word;
    }
  }
  const CliRun version = RunCli({"--version"}, scratch.path());
  EXPECT_EQ(version.status, 0);
  // The version line is compared exactly, newline included.
  EXPECT_EQ(version.out, "tessaly-cli 1.3\n");
}

// Each page answers its first request after 800 ms and the command uses two threads, so an
// interrupt lands while pages are still pending. Stdout goes to a file that is read after the
// command ends.
TEST(Cli, InterruptStopsTheJobAndKeepsTheTextSoFar) {
  ScratchFolder scratch("cliint");
  sim::SimDocument document = sim::GeneratedDocument("cliint", 20);
  for (auto& page : document.pages) {
    page.slowAnswers = 1;
    page.slowDelay = 800ms;
  }
  Service().AddDocument(document);
  Service().ExportEnvironment();
  Service().ClearRequests();
  std::vector<std::string> args = {CliPath(), "-q", "-t", "2", "-d", scratch.path().string(),
                                   sim::DocService::ViewAddress("cliint")};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string outPath = (scratch.path() / "stdout").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  // At least two page requests have reached the simulator before SIGINT is sent.
  ASSERT_TRUE(WaitUntil([] { return testing::RequestsWithPathPrefix("/sim/content/cliint/") >= 2; }));
  kill(pid, SIGINT);
  int status = 0;
  // Polls for up to 20 s. A command still running then is killed and reaped, so no process
  // outlives the test before it fails.
  bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20s);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  // Fewer than 20 page requests shows that fetching stopped after the interrupt.
  EXPECT_LT(testing::RequestsWithPathPrefix("/sim/content/cliint/"), 20u);
  // The pages written are those done without a gap from page 1, none at all
  // when page 1 was not done.
  const std::string out = ReadFile(outPath);
  // Page texts are added from page 1 until they are at least as long as the output. For example,
  // output holding pages 1 to 3 stops the loop at written = 3 and compares equal. Empty output
  // skips the loop, leaving written at 0.
  std::string pages;
  int written = 0;
  while (written < 20 && pages.size() < out.size())
    pages += GbkToUtf8(sim::GeneratedPageFile("cliint", ++written, false));
  EXPECT_EQ(out, pages);
  EXPECT_LT(written, 20) << "the interrupt came after every page was written";
}

}  // namespace
}  // namespace tessaly
// clang-format on
