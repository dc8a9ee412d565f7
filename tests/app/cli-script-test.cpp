// tessaly-cli in scripts and pipes: what goes to standard output, exit
// statuses, output files, the opener, addresses, server texts and signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
using testing::CliRun;
using testing::Gbk;
using testing::ReadFile;
using testing::RequestsWithPathPrefix;
using testing::RunCli;
using testing::ScratchFolder;
using testing::Service;
using testing::WaitUntil;

// Environment entry that selects Chinese messages for the runs that check them.
const std::string kChinese = "LANG=zh_CN.UTF-8";

std::string View(const std::string& id) { return sim::DocService::ViewAddress(id); }
// The expected stdout for the three-page document, which the service holds in GBK, converted to
// UTF-8 as the CLI prints it.
std::string Text3(const std::string& id) { return GbkToUtf8(sim::GeneratedDocumentText(id, 3, false)); }

// One row of the output table. The row sets the CLI arguments, an optional pre-existing file, the
// exit status, the exact stdout, the files expected afterwards and a piece of stderr.
struct OutputCase {
  const char* name;
  std::vector<std::string> arguments;  // "@": the 3-page document, "!": a missing one
  const char* existing;                // a file "old.txt" holding this before the run; none: null
  int status;
  std::string out;                     // standard output, exactly
  std::vector<std::pair<std::string, std::string>> files;  // name in the scratch folder, contents
  // Must appear in stderr. An empty string always matches, because find("") returns 0.
  const char* errContains;
};

// Statuses seen in the rows: 0 for success, 1 when a document fails, 2 for a refused command line
// and 5 for refusing to overwrite. For example, "@", "!", "@" prints the text twice with nothing
// for the missing document, exits 1, and names it as "[2/3] ".
std::vector<OutputCase> OutputCases() {
  const std::string text = Text3("scriptdoc");
  const std::string title = "生成的文档 scriptdoc";  // the simulator's title for it
  return {
      {"a failed document writes nothing",     {"!"},                               nullptr, 1, "",   {},                           "HTTP status 404"},
      {"a failed document among good ones",    {"@", "!", "@"},                     nullptr, 1, text + text, {},                    "[2/3] "},
      {"-o FILE takes the text",               {"-o", "new.txt", "@"},              nullptr, 0, "",   {{"new.txt", text}},          "saved new.txt"},
      {"-o - is standard output",              {"-o", "-", "@"},                    nullptr, 0, text, {},                           ""},
      {"-o never replaces a file",             {"-o", "old.txt", "@"},              "mine",  5, "",   {{"old.txt", "mine"}},        "exists already"},
      {"--force lets it",                      {"--force", "-o", "old.txt", "@"},   "mine",  0, "",   {{"old.txt", text}},          "saved old.txt"},
      {"-o FILE refused for several",          {"-o", "one.txt", "@", "@"},         nullptr, 2, "",   {},                           "%(title)s"},
      {"a template names each",                {"-o", "%(title)s.txt", "@", "!"},   nullptr, 1, "",   {{title + ".txt", text}},     "[2/2] "},
      {"-o FILE with --dump-json refused",     {"-j", "-o", "x.json", "@"},         nullptr, 2, "",   {},                           "--dump-json"},
      {"spaces and line ends around",          {" \t" + View("scriptdoc") + "\r\n"}, nullptr, 0, text, {},                          ""},
  };
}

// gtest prints the row's name in failure messages instead of dumping its bytes.
void PrintTo(const OutputCase& row, std::ostream* out) { *out << row.name; }

class CliOutputTable : public ::testing::TestWithParam<OutputCase> {};

TEST_P(CliOutputTable, Row) {
  const OutputCase& row = GetParam();
  ScratchFolder scratch("cliscript");
  Service().AddDocument(sim::GeneratedDocument("scriptdoc", 3));
  Service().ExportEnvironment();
  // old.txt exists only for rows whose existing field is not null.
  if (row.existing) std::ofstream(scratch.path() / "old.txt", std::ios::binary) << row.existing;
  std::vector<std::string> arguments = {"-q", "-d", scratch.path().string()};
  for (const std::string& a : row.arguments)
    arguments.push_back(a == "@" ? View("scriptdoc") : a == "!" ? View("scriptmissing") : a);
  const CliRun run = RunCli(arguments, scratch.path(), {}, scratch.path());
  EXPECT_EQ(run.status, row.status) << run.err;
  EXPECT_EQ(run.out, row.out) << run.err;
  for (const auto& [name, contents] : row.files)
    EXPECT_EQ(ReadFile(scratch.path() / name), contents) << name << "\n" << run.err;
  EXPECT_NE(run.err.find(row.errContains), std::string::npos) << run.err;
}

// gtest only takes letters, digits and underscores in parameter names, so every other character
// becomes '_'. The index prefix keeps names unique. For example, row 3 "-o - is standard output"
// becomes "3__o___is_standard_output".
INSTANTIATE_TEST_SUITE_P(Runs, CliOutputTable, ::testing::ValuesIn(OutputCases()),
                         [](const ::testing::TestParamInfo<OutputCase>& info) {
                           std::string name = std::to_string(info.index) + "_";
                           for (const char* c = info.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

TEST(CliAddress, TextThatIsNoAddressIsRefusedAtOnce) {
  ScratchFolder scratch("cliaddress");
  Service().ExportEnvironment();
  // The inputs are a plain word, a non-HTTP scheme, only spaces, and a scheme with no host.
  // Clearing the requests before each one lets the final count prove that nothing was sent.
  for (const std::string typed : {"hello", "ftp://wenku.baidu.com/view/x.html", "  ", "https://"}) {
    SCOPED_TRACE(typed);
    Service().ClearRequests();
    const CliRun run = RunCli({"-q", "-d", scratch.path().string(), typed}, scratch.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("is not a document address"), std::string::npos) << run.err;
    EXPECT_EQ(Service().Requests().size(), 0u);
  }
  // The message shows the address as it is taken: without the spaces.
  const CliRun trimmed = RunCli({"-q", " hello\n"}, scratch.path());
  EXPECT_NE(trimmed.err.find("\"hello\" is not a document address"), std::string::npos) << trimmed.err;
}

// Standard output onto a full disk.
TEST(CliOutput, AFailedWriteToStandardOutputIsStatus5) {
  // Writes to /dev/full fail with ENOSPC. The CLI must then exit with 5 and report the system's
  // error text.
  ScratchFolder scratch("clifull");
  Service().AddDocument(sim::GeneratedDocument("fulldoc", 3));
  Service().ExportEnvironment();
  // Spawned by hand so that fd 1 can be /dev/full and stderr a file.
  testing::CliCommand command({"-q", "-d", scratch.path().string(), View("fulldoc")}, {});
  const std::string errPath = (scratch.path() / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, command.argv[0], &actions, nullptr, command.argv.data(), command.envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(testing::WaitForCli(pid, 60s), 5);
  const std::string err = ReadFile(errPath);
  EXPECT_NE(err.find("cannot write standard output: No space left on device"), std::string::npos) << err;
}

// A script that records each path it is given, one a line; with `linger` it
// also prints, writes its pid and stays.
std::filesystem::path Opener(const std::filesystem::path& folder, bool linger) {
  // The script appends its first argument to "opened". With linger it prints to both streams and
  // records $$. exec keeps that pid for the sleep, so killing the recorded pid ends the sleep.
  const auto script = folder / "opener.sh";
  std::ofstream out(script);
  out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (folder / "opened").string() << "'\n";
  if (linger) out << "echo OPENER-WAS-HERE\necho OPENER-WAS-HERE >&2\necho $$ > '" << (folder / "opener.pid").string() << "'\nexec sleep 60\n";
  out.close();
  // owner_all makes the script executable by its owner.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

TEST(CliOpen, NothingIsOpenedUnlessAsked) {
  ScratchFolder scratch("cliopener");
  for (const char* id : {"opennot", "openyes"}) {
    sim::SimDocument document = sim::GeneratedDocument(id, 2);
    // Titles equal to the ids make the folder name predictable, for example out/提取到的图片/openyes.
    document.title = Gbk(id);
    Service().AddDocument(document);
  }
  Service().ExportEnvironment();
  const std::string env = "TESSALY_OPEN_COMMAND=" + Opener(scratch.path(), false).string();
  const auto out = scratch.path() / "out";
  // The first run has no -q and uses Chinese messages, so a missing opening line shows the opener
  // was not called. The save message must still appear.
  const CliRun quiet = RunCli({"--images", "-d", out.string(), View("opennot")}, scratch.path(), {env, kChinese});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("正在打开"), std::string::npos) << quiet.err;
  EXPECT_NE(quiet.err.find("图片已保存到"), std::string::npos) << quiet.err;
  const CliRun asked = RunCli({"-q", "--images", "--open", "-d", out.string(), View("openyes")}, scratch.path(), {env});
  EXPECT_EQ(asked.status, 0) << asked.err;
  // The recorder sees the asked one only.
  // The recorder's line, whole.
  ASSERT_TRUE(WaitUntil([&] {
    const std::string opened = ReadFile(scratch.path() / "opened");
    return !opened.empty() && opened.back() == '\n';
  }, 10s));
  // The whole file must be exactly one line: the --open run's folder. So the first run called the
  // opener not at all.
  EXPECT_EQ(ReadFile(scratch.path() / "opened"), (out / "提取到的图片" / "openyes").string() + "\n");
}

TEST(CliOpen, AnOpenerThatStaysNeitherHoldsNorReachesThePipe) {
  ScratchFolder scratch("cliopenpipe");
  Service().AddDocument(sim::GeneratedDocument("openpipe", 2));
  Service().ExportEnvironment();
  testing::CliCommand command({"-j", "--images", "--open", "-d", (scratch.path() / "out").string(), View("openpipe")},
                              {"TESSALY_OPEN_COMMAND=" + Opener(scratch.path(), true).string()});
  int pipeEnds[2];
  // O_CLOEXEC keeps the test's copies of the ends out of the child. dup2 onto fd 1 clears the flag
  // for that one descriptor only.
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  const std::string errPath = (scratch.path() / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, command.argv[0], &actions, nullptr, command.argv.data(), command.envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end. End of file then comes once every writer is closed: the CLI,
  // and the opener too if it had inherited stdout.
  close(pipeEnds[1]);
  // The end of the stream comes with the command's end, not the opener's (it
  // sleeps a minute).
  std::string piped;
  bool ended = false;
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (!ended && std::chrono::steady_clock::now() < limit) {
    pollfd ready{pipeEnds[0], POLLIN, 0};
    // A poll timeout only loops again. The 30 s limit is half the opener's sleep, so an opener
    // holding the pipe leaves ended false.
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    // 0 is end of file. A read error also stops the loop.
    if (n <= 0) ended = true;
    else piped.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeEnds[0]);
  EXPECT_TRUE(ended) << "the pipe stayed open while the opener ran";
  EXPECT_EQ(testing::WaitForCli(pid, 20s), 0);
  const auto pidFile = scratch.path() / "opener.pid";
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(pidFile) && !ReadFile(pidFile).empty(); }, 10s));
  const std::string openerPid = ReadFile(pidFile);
  // Kills the lingering sleep so it does not outlive the test.
  if (!openerPid.empty()) kill(std::stoi(openerPid), SIGKILL);
  EXPECT_EQ(piped.find("OPENER"), std::string::npos) << piped;
  EXPECT_EQ(ReadFile(errPath).find("OPENER"), std::string::npos);
  // With -j, stdout starts with the JSON object and nothing of the opener's before it.
  EXPECT_EQ(piped.find("{\"address\":"), 0u) << piped;
}

// A document type that would retitle and clear the terminal.
TEST(CliServerText, ControlsReachStandardErrorEscaped) {
  ScratchFolder scratch("cliescape");
  sim::SimDocument document = sim::GeneratedDocument("escapedoc", 1);
  // The type holds ESC and BEL bytes. On stderr they must appear as \e and \a. The unknown type
  // also makes the run fail with status 1.
  document.docType = "x\x1b]0;owned\x07\x1b[2Jy";
  Service().AddDocument(document);
  Service().ExportEnvironment();
  const CliRun run = RunCli({"-d", scratch.path().string(), View("escapedoc")}, scratch.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("unknown document type \"x\\e]0;owned\\a\\e[2J"), std::string::npos) << run.err;
  for (const char raw : {'\x1b', '\x07'}) EXPECT_EQ(run.err.find(raw), std::string::npos) << run.err;

  const CliRun json = RunCli({"-q", "-j", "-d", scratch.path().string(), View("escapedoc")}, scratch.path());
  EXPECT_NE(json.out.find("x\\u001b]0;owned\\u0007\\u001b[2J"), std::string::npos) << json.out;
  for (const char raw : {'\x1b', '\x07'}) EXPECT_EQ(json.out.find(raw), std::string::npos) << json.out;
}

// One document is whole, one loses page 2 and is partial, and one is missing. That mix ends with
// status 4.
TEST(CliBatch, EveryMessageNamesItsDocumentAndTheCountNamesTheFailed) {
  ScratchFolder scratch("clinamed");
  sim::SimDocument broken = sim::GeneratedDocument("namedbad", 3);
  broken.pages[1].fault = sim::Fault::kNotFound;
  Service().AddDocument(sim::GeneratedDocument("namedok", 2));
  Service().AddDocument(broken);
  Service().ExportEnvironment();
  const CliRun run = RunCli({"-v", "-d", scratch.path().string(), View("namedok"), View("namedbad"), View("namedgone")},
                            scratch.path());
  EXPECT_EQ(run.status, 4);
  const std::string one = "[1/3] " + View("namedok") + ": ", two = "[2/3] " + View("namedbad") + ": ",
                    three = "[3/3] " + View("namedgone") + ": ";
  std::vector<std::string> lines;
  // Splits stderr into lines. A last line without '\n' runs to the end. A trailing '\n' adds no
  // empty line, because start then equals the size.
  for (std::size_t start = 0, end; start < run.err.size(); start = end + 1) {
    end = run.err.find('\n', start);
    if (end == std::string::npos) end = run.err.size();
    lines.push_back(run.err.substr(start, end - start));
  }
  // Every line before the closing count is about one document and says which.
  const auto closing = std::find(lines.begin(), lines.end(), "3 documents: 1 done, 1 failed, 1 partial");
  ASSERT_NE(closing, lines.end()) << run.err;
  for (auto it = lines.begin(); it != closing; ++it)
    EXPECT_TRUE(it->rfind(one, 0) == 0 || it->rfind(two, 0) == 0 || it->rfind(three, 0) == 0) << *it;
  // -v's request lines too.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    // The missing document's request line, with its 404, carries the third prefix too.
    return line.rfind(three + "GET https://", 0) == 0 && line.find(" -> 404, ") != std::string::npos;
  })) << run.err;
  for (const std::string& line : {one + "Extracting...", two + "page 2 could not be read", three + "HTTP status 404"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << " not in:\n" << run.err;
  ASSERT_NE(closing + 1, lines.end());
  // The line after the summary lists each failed document, indented, by its batch prefix and
  // address.
  EXPECT_EQ(*(closing + 1), "  failed: [3/3] " + View("namedgone"));
}

// One locale row. The environment entries are passed to RunCli, and stderr must hold every
// errContains piece and no errLacks piece.
struct LanguageCase {
  const char* name;
  std::vector<std::string> environment;
  std::vector<std::string> arguments;  // "@": a 3-page document whose page 2 fails, "!": a missing one
  std::vector<std::string> errContains;
  std::vector<std::string> errLacks;
};

// The rows show the order of the variables. LC_ALL wins over LANG, and LC_MESSAGES wins over LANG.
// Any zh_ locale, zh_TW included, gives the Chinese texts. "-t 99" lies outside the accepted 1 to
// 20. The errLacks pieces catch a run that mixes the two languages.
std::vector<LanguageCase> LanguageCases() {
  return {
      {"zh_CN: a refused address",    {"LANG=zh_CN.UTF-8"},   {"hello"}, {"“hello”不是文档地址", "请试试 'tessaly-cli --help'。"}, {"not a document address"}},
      {"C.UTF-8: a refused address",  {"LANG=C.UTF-8"},       {"hello"}, {"the address \"hello\" is not a document address", "Try 'tessaly-cli --help'."}, {"不是"}},
      {"LC_ALL before LANG",          {"LANG=C.UTF-8", "LC_ALL=zh_CN.UTF-8"}, {"hello"}, {"“hello”不是文档地址"}, {}},
      {"LC_MESSAGES before LANG",     {"LANG=zh_CN.UTF-8", "LC_MESSAGES=en_US.UTF-8"}, {"hello"}, {"is not a document address"}, {"不是"}},
      {"any zh_*",                    {"LANG=zh_TW.UTF-8"},   {"-t", "99", "@"}, {"线程数必须是 1 到 20 的整数"}, {}},
      {"zh_CN: statuses and counts",  {"LANG=zh_CN.UTF-8"},   {"@", "!"},
       {"正在提取...", "已提取：100% （第3页/共3页）", "第2页提取失败", "温馨提示： 提取失败", "2 个文档：0 个完成，1 个失败，1 个部分完成", "  失败：[2/2] "},
       {"Extracting", "documents:"}},
      {"C.UTF-8: statuses and counts", {"LANG=C.UTF-8"},      {"@", "!"},
       {"Extracting...", "Extracted: 100% (page 3 of 3)", "page 2 could not be read", "Notice: the document could not be extracted",
        "2 documents: 0 done, 1 failed, 1 partial", "  failed: [2/2] "},
       {"正在", "提取失败", "温馨提示"}},
  };
}

void PrintTo(const LanguageCase& row, std::ostream* out) { *out << row.name; }

class CliLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(CliLanguage, MessagesAndStatusesFollowTheLocale) {
  const LanguageCase& row = GetParam();
  ScratchFolder scratch("clilanguage");
  // Page 2 answers 404, so "@" ends partial and "!" ends failed, as the count lines expect.
  sim::SimDocument broken = sim::GeneratedDocument("langdoc", 3);
  broken.pages[1].fault = sim::Fault::kNotFound;
  Service().AddDocument(broken);
  Service().ExportEnvironment();
  std::vector<std::string> arguments = {"-d", scratch.path().string()};
  for (const std::string& a : row.arguments)
    arguments.push_back(a == "@" ? View("langdoc") : a == "!" ? View("langmissing") : a);
  const CliRun run = RunCli(arguments, scratch.path(), row.environment);
  for (const std::string& piece : row.errContains) EXPECT_NE(run.err.find(piece), std::string::npos) << piece << " not in:\n" << run.err;
  for (const std::string& piece : row.errLacks) EXPECT_EQ(run.err.find(piece), std::string::npos) << piece << " in:\n" << run.err;
}

INSTANTIATE_TEST_SUITE_P(Locales, CliLanguage, ::testing::ValuesIn(LanguageCases()),
                         [](const ::testing::TestParamInfo<LanguageCase>& info) {
                           std::string name = std::to_string(info.index) + "_";
                           for (const char* c = info.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// Standard error redirected takes the chosen bytes, as standard output does.
TEST(CliLanguageBytes, GbkChosenMakesStandardErrorGbkWhenRedirected) {
  ScratchFolder scratch("cligbkerr");
  // The exact stderr in UTF-8 under zh_CN.
  const std::string message = "tessaly-cli: “hello”不是文档地址\n请试试 'tessaly-cli --help'。\n";
  const CliRun utf8 = RunCli({"hello"}, scratch.path(), {kChinese});
  EXPECT_EQ(utf8.err, message);
  // With --encoding gbk, the redirected stderr must be exactly the GBK bytes of the same text. The
  // inequality guards against a conversion that changed nothing.
  const CliRun gbk = RunCli({"--encoding", "gbk", "hello"}, scratch.path(), {kChinese});
  EXPECT_EQ(gbk.err, Utf8ToGbk(message));
  EXPECT_NE(gbk.err, utf8.err);
}

// The expected status is 128 plus the signal number, as shells report it: SIGINT 2 gives 130, and
// SIGTERM 15 gives 143.
struct SignalCase {
  int signal;
  int status;
};

class CliSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(CliSignal, StopsTheJobWithTheShellsStatusAndKeepsTheTextSoFar) {
  const SignalCase row = GetParam();
  const std::string id = "clisig" + std::to_string(row.signal);
  ScratchFolder scratch(id);
  sim::SimDocument document = sim::GeneratedDocument(id, 20);
  // Twenty slow pages and "-t 2" stretch the run, so the signal arrives with pages still
  // outstanding.
  for (auto& page : document.pages) {
    page.slowAnswers = 1;
    page.slowDelay = 800ms;
  }
  Service().AddDocument(document);
  Service().ExportEnvironment();
  // Clears the requests so the wait below counts this run's content requests only.
  Service().ClearRequests();
  testing::CliCommand command({"-q", "-t", "2", "-d", scratch.path().string(), View(id)}, {});
  const std::string outPath = (scratch.path() / "stdout").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, command.argv[0], &actions, nullptr, command.argv.data(), command.envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The signal is sent only after at least two page requests have gone out.
  ASSERT_TRUE(WaitUntil([&] { return RequestsWithPathPrefix("/sim/content/" + id + "/") >= 2; }));
  kill(pid, row.signal);
  EXPECT_EQ(testing::WaitForCli(pid, 20s), row.status);
  // A contiguous run of pages from page 1, and not all of them.
  const std::string out = ReadFile(outPath);
  std::string pages;
  int written = 0;
  while (written < 20 && pages.size() < out.size()) pages += GbkToUtf8(sim::GeneratedPageFile(id, ++written, false));
  EXPECT_EQ(out, pages);
  EXPECT_LT(written, 20);
}

INSTANTIATE_TEST_SUITE_P(Signals, CliSignal, ::testing::Values(SignalCase{SIGINT, 130}, SignalCase{SIGTERM, 143}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           // Names the two instances by signal.
                           return info.param.signal == SIGINT ? std::string("SIGINT") : std::string("SIGTERM");
                         });

}  // namespace
}  // namespace tessaly
// clang-format on
