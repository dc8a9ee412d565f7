// tessaly-cli around its jobs: several documents a run, saved texts, JSON
// lines, progress forms and request lines, against the simulator.

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "cli-runner.h"
#include "job-harness.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using testing::CliRun;
using testing::Gbk;
using testing::ReadFile;
using testing::RequestsWithPathPrefix;
using testing::RunCli;
using testing::RunCliOnTerminal;
using testing::ScratchFolder;
using testing::Service;
using testing::TerminalColumns;
using testing::WaitUntil;

std::string View(const std::string& id) { return sim::DocService::ViewAddress(id); }

// Splits at '\n' and keeps no empty piece after a trailing newline, so "a\nb\n" gives {"a","b"}.
// An empty line inside the text still gives an empty entry, and an empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// jq's output for `filter` over `input`; a failure when jq cannot read it.
std::string Jq(const std::string& filter, const std::string& input,
               const std::filesystem::path& folder) {
  // The spawn file actions open these files as jq's standard input and output, so nothing has to
  // be read while jq runs.
  const std::string inPath = (folder / "jq-in").string(), outPath = (folder / "jq-out").string();
  std::ofstream(inPath, std::ios::binary) << input;
  std::vector<std::string> args = {"jq", "-r", filter};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  // posix_spawnp searches PATH for jq. A nonzero result means jq could not start, which is
  // reported as a test failure with an empty result.
  const int spawned = posix_spawnp(&pid, "jq", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start jq (scripts/setup.sh installs it)";
    return {};
  }
  int status = 0;
  // Waiting for jq to exit comes before reading its output file. A nonzero exit, as on a line that
  // is not JSON, fails the test, but whatever was written is still returned.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "jq " << filter << " on:\n"
                                                             << input;
  return ReadFile(outPath);
}

// The pieces a terminal shows on a line of their own: split at CR and LF,
// with the clear-to-end-of-line sequence removed.
std::vector<std::string> TerminalPieces(std::string bytes) {
  // The escape sequence is erased first because it can sit anywhere inside a piece, and only
  // visible text should reach the width checks. Empty pieces, such as the one between CR and LF,
  // are dropped, so "a\r\x1b[Kb\n" gives {"a","b"}.
  for (std::size_t at; (at = bytes.find("\x1b[K")) != std::string::npos;) bytes.erase(at, 3);
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : bytes) {
    if (c == '\r' || c == '\n') {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

// Adds three documents: a two-page one that reads fully, a three-page one whose page 2 answers not
// found, and one with docType "DOC", which the CLI reports as unknown. The environment is exported
// after they are added.
struct ThreeDocuments {
  ThreeDocuments() {
    sim::SimDocument broken = sim::GeneratedDocument(bad, 3);
    broken.pages[1].fault = sim::Fault::kNotFound;
    sim::SimDocument odd = sim::GeneratedDocument(unknown, 1);
    odd.docType = "DOC";
    Service().AddDocument(sim::GeneratedDocument(ok, 2));
    Service().AddDocument(broken);
    Service().AddDocument(odd);
    Service().ExportEnvironment();
  }
  // The simulator's text is GBK, as the --encoding gbk check below shows, while the CLI's default
  // output is UTF-8.
  std::string okText() const { return GbkToUtf8(sim::GeneratedDocumentText(ok, 2, false)); }
  // Page 2 fails, so the partial document's text is pages 1 and 3 only.
  std::string badText() const {
    return GbkToUtf8(sim::GeneratedPageFile(bad, 1, false) + sim::GeneratedPageFile(bad, 3, false));
  }
  // These initializers run before the constructor body, so the ids are already set when the
  // constructor uses them.
  const std::string ok = "batchok", bad = "batchbad", unknown = "batchDOC";
};

TEST(CliBatch, DocumentsRunInTurnAndTheWorstStatusWins) {
  ScratchFolder scratch("clibatch");
  const ThreeDocuments docs;
  // Comments, blank lines, spaces and CR LF are no addresses.
  const std::string list = "# to read\n\n   " + View(docs.bad) + "  \r\n#" + View("batchskipped") +
                           "\n" + View(docs.unknown) + "\n";
  const auto listPath = scratch.path() / "list.txt";
  std::ofstream(listPath) << list;
  Service().ClearRequests();

  // The ok document comes from the arguments and the rest from the list file. The output shows the
  // ok text before the bad text, and the unknown type adds none.
  const CliRun run = RunCli(
      {"-q", "--no-open", "-d", scratch.path().string(), View(docs.ok), "-a", listPath.string()},
      scratch.path());
  // The run returns 4, the partial document's status, over the unknown type's 1.
  EXPECT_EQ(run.status, 4) << run.err;
  EXPECT_EQ(run.out, docs.okText() + docs.badText());
  for (const char* piece : {"page 2 could not be read", "unknown document type \"DOC\"",
                            "3 documents: 1 done, 1 failed, 1 partial\n"})
    EXPECT_NE(run.err.find(piece), std::string::npos) << piece << " not in:\n" << run.err;
  // The commented-out address is never requested.
  EXPECT_EQ(RequestsWithPathPrefix("/view/batchskipped"), 0u);

  // The same list from standard input.
  const CliRun piped = RunCli({"-q", "--no-open", "-d", scratch.path().string(), "-a", "-"},
                              scratch.path(), {}, {}, list);
  // Only the list's two documents run here, so the closing line counts two.
  EXPECT_EQ(piped.status, 4) << piped.err;
  EXPECT_EQ(piped.out, docs.badText());
  EXPECT_NE(piped.err.find("2 documents: 0 done, 1 failed, 1 partial\n"), std::string::npos)
      << piped.err;

  // One document alone keeps its own status and gets no closing line.
  const CliRun single =
      RunCli({"-q", "-d", scratch.path().string(), View(docs.unknown)}, scratch.path());
  // With one document the exit status is that document's own: 1 for the unknown type.
  EXPECT_EQ(single.status, 1);
  EXPECT_EQ(single.err.find("documents:"), std::string::npos) << single.err;
}

TEST(CliBatch, AddressesAreCheckedBeforeAnyDocumentBegins) {
  ScratchFolder scratch("clibatchcheck");
  const ThreeDocuments docs;
  Service().ClearRequests();
  // The second address holds the bytes FF FE, which are not UTF-8. Status 2 with no output and no
  // request for the valid first address shows that every address is checked before any document
  // starts.
  const CliRun bad = RunCli({"-q", "-d", scratch.path().string(), View(docs.ok),
                             "https://wenku.baidu.com/view/\xFF\xFE.html"},
                            scratch.path());
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("address 2 is not valid UTF-8"), std::string::npos) << bad.err;
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(RequestsWithPathPrefix("/view/" + docs.ok), 0u);

  const auto listPath = scratch.path() / "comments.txt";
  std::ofstream(listPath) << "# nothing yet\n\n";
  // A list with only comments and blank lines yields no address, which is the same usage error,
  // status 2.
  const CliRun empty =
      RunCli({"-q", "-d", scratch.path().string(), "-a", listPath.string()}, scratch.path());
  EXPECT_EQ(empty.status, 2);
  EXPECT_NE(empty.err.find("no document address given"), std::string::npos) << empty.err;
}

TEST(CliBatch, AStopEndsTheRunAndNoFurtherDocumentBegins) {
  ScratchFolder scratch("clibatchstop");
  // Pages are set to answer after an 800 ms delay, so the first document is still running when the
  // signal arrives.
  sim::SimDocument slow = sim::GeneratedDocument("stopfirst", 20);
  for (auto& page : slow.pages) {
    page.slowAnswers = 1;
    page.slowDelay = 800ms;
  }
  Service().AddDocument(slow);
  Service().AddDocument(sim::GeneratedDocument("stopsecond", 1));
  Service().ExportEnvironment();
  Service().ClearRequests();
  // The process is spawned directly, with its output in files, so that the test holds its pid and
  // can signal it mid-run.
  testing::CliCommand command(
      {"-q", "-t", "2", "-d", scratch.path().string(), View("stopfirst"), View("stopsecond")}, {});
  const std::string errPath = (scratch.path() / "stderr").string();
  const std::string outPath = (scratch.path() / "stdout").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, command.argv[0], &actions, nullptr, command.argv.data(),
                        command.envp.data()),
            0);
  posix_spawn_file_actions_destroy(&actions);
  // Two content requests show that the first document has begun before SIGINT is sent.
  ASSERT_TRUE(WaitUntil([] { return RequestsWithPathPrefix("/sim/content/stopfirst/") >= 2; }));
  kill(pid, SIGINT);
  // 130 is 128 plus SIGINT's number, 2. No view request and no text for the second document show
  // that nothing further began.
  EXPECT_EQ(testing::WaitForCli(pid, 20s), 130);
  EXPECT_EQ(RequestsWithPathPrefix("/view/stopsecond"), 0u);
  const std::string err = ReadFile(errPath);
  // The summary counts only the document that began, and counts it as stopped.
  EXPECT_NE(err.find("1 document: 0 done, 0 failed, 0 partial, 1 stopped\n"), std::string::npos)
      << err;
  EXPECT_EQ(ReadFile(outPath).find(GbkToUtf8(sim::GeneratedDocumentText("stopsecond", 1, false))),
            std::string::npos);
}

TEST(CliJson, OneLinePerDocumentThatJqReads) {
  ScratchFolder scratch("clijson");
  const ThreeDocuments docs;
  const CliRun run = RunCli({"-j", "-q", "--no-open", "-d", scratch.path().string(), View(docs.ok),
                             View(docs.bad), View(docs.unknown)},
                            scratch.path());
  EXPECT_EQ(run.status, 4) << run.err;
  // -j writes one JSON line per document, the failed one included.
  ASSERT_EQ(Lines(run.out).size(), 3u) << run.out;
  // The filter turns each line into pipe-joined fields. failedPages is joined with commas,
  // pageAddresses with spaces, and imageAddresses is reduced to a count. Absent values print as
  // "null" through tostring.
  const std::string fields = Jq(
      "[.address, .docId, .title, .type, .pageCount, (.failedPages | map(tostring) | join(\",\")),"
      " (.pageAddresses | join(\" \")), (.imageAddresses | length), .imageFolder, .savedFile,"
      " .textFile, .error, .status] | map(tostring) | join(\"|\")",
      run.out, scratch.path());
  // A document with only its id set is passed to ContentAddress to build the expected page
  // addresses.
  auto content = [](const std::string& id, int page) {
    sim::SimDocument document;
    document.id = id;
    return sim::DocService::ContentAddress(document, page);
  };
  // The partial document lists all three page addresses even though page 2 failed. The unknown
  // type has an empty type, pageCount 0, the error text and status 1.
  const std::vector<std::string> expected = {
      View(docs.ok) + "|batchok|生成的文档 batchok|doc|2||" + content(docs.ok, 1) + " " +
          content(docs.ok, 2) + "|0|null|null|null|null|0",
      View(docs.bad) + "|batchbad|生成的文档 batchbad|doc|3|2|" + content(docs.bad, 1) + " " +
          content(docs.bad, 2) + " " + content(docs.bad, 3) + "|0|null|null|null|null|4",
      View(docs.unknown) +
          "|batchDOC|生成的文档 batchDOC||0|||0|null|null|null|unknown document type \"DOC\"|1",
  };
  EXPECT_EQ(Lines(fields), expected);
}

TEST(CliJson, StringsEscapedAndPathsThatAreNoTextStayJson) {
  ScratchFolder scratch("clijsonesc");
  sim::SimDocument document = sim::GeneratedDocument("jsonesc", 1);
  const std::string title =
      "引\"号\\反\t斜\x01"
      "end";
  document.title = Gbk(title.c_str());
  Service().AddDocument(document);
  Service().ExportEnvironment();
  // The folder name ends in byte 0xFF, which is not UTF-8, yet the path reported in JSON must
  // still be valid JSON.
  const auto out = scratch.path() / "raw\xFF";
  const CliRun run =
      RunCli({"-j", "--save", "-q", "-d", out.string(), View("jsonesc")}, scratch.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // The raw line carries the exact escapes, and jq decodes them back to the original title.
  EXPECT_NE(run.out.find(R"("title":"引\"号\\反\t斜\u0001end")"), std::string::npos) << run.out;
  EXPECT_EQ(Jq(".title", run.out, scratch.path()), title + "\n");
  // The title cannot be a file name: the docId names the file. The byte that
  // is no UTF-8 comes out as U+FFFD.
  EXPECT_EQ(Jq(".textFile", run.out, scratch.path()),
            (scratch.path() / "raw\xEF\xBF\xBD" / "jsonesc.txt").string() + "\n");
  // On disk the file sits under the real folder name with its 0xFF byte. Only the JSON shows
  // U+FFFD.
  EXPECT_EQ(ReadFile(out / "jsonesc.txt"),
            GbkToUtf8(sim::GeneratedDocumentText("jsonesc", 1, false)));
}

TEST(CliSave, TextsGoToNumberedFilesAndNothingIsReplaced) {
  ScratchFolder scratch("clisave");
  sim::SimDocument report = sim::GeneratedDocument("savereport", 2);
  report.title = Gbk("报告");
  sim::SimDocument slashed = sim::GeneratedDocument("saveslash", 1);
  slashed.title = "a/b";
  Service().AddDocument(report);
  Service().AddDocument(slashed);
  Service().ExportEnvironment();
  const auto out = scratch.path() / "out";
  std::filesystem::create_directories(out);
  // A file already named after the title is kept. New texts take the next free number, so the same
  // document given twice becomes (2) and (3).
  std::ofstream(out / "报告.txt") << "older";
  const std::string text = sim::GeneratedDocumentText("savereport", 2, false);

  const CliRun twice = RunCli(
      {"--save", "-q", "-d", out.string(), View("savereport"), View("savereport")}, scratch.path());
  EXPECT_EQ(twice.status, 0) << twice.err;
  // With --save the text goes to files rather than standard output, and each save is announced on
  // standard error.
  EXPECT_EQ(twice.out, "");
  EXPECT_EQ(ReadFile(out / "报告.txt"), "older");
  EXPECT_EQ(ReadFile(out / "报告 (2).txt"), GbkToUtf8(text));
  EXPECT_EQ(ReadFile(out / "报告 (3).txt"), GbkToUtf8(text));
  for (const char* name : {"报告 (2).txt", "报告 (3).txt"})
    EXPECT_NE(twice.err.find("saved " + (out / name).string() + "\n"), std::string::npos)
        << twice.err;

  const CliRun gbk =
      RunCli({"--save", "-q", "--encoding", "gbk", "-d", out.string(), View("savereport")},
             scratch.path());
  EXPECT_EQ(gbk.status, 0) << gbk.err;
  // --encoding gbk writes the simulator's bytes unconverted, into the next number, (4).
  EXPECT_EQ(ReadFile(out / "报告 (4).txt"), text);

  // A title that cannot be a name gives way to the docId; a failed document
  // leaves no file.
  const CliRun fallback = RunCli({"--save", "-q", "-d", out.string(), View("saveslash"),
                                  "https://wenku.baidu.com/sim/no-such-route.html"},
                                 scratch.path());
  // Status 1 comes from the unknown route. The listing below shows that it left no file, and that
  // the slashed title fell back to saveslash.txt.
  EXPECT_EQ(fallback.status, 1) << fallback.err;
  EXPECT_EQ(ReadFile(out / "saveslash.txt"),
            GbkToUtf8(sim::GeneratedDocumentText("saveslash", 1, false)));
  EXPECT_EQ(scratch.Entries("out"),
            (std::vector<std::string>{"out/saveslash.txt", "out/报告 (2).txt", "out/报告 (3).txt",
                                      "out/报告 (4).txt", "out/报告.txt"}));
}

TEST(CliOptions, BundledShortOptionsAndShortVersion) {
  ScratchFolder scratch("clibundle");
  Service().AddDocument(sim::GeneratedDocument("bundled", 3));
  Service().ExportEnvironment();
  const CliRun version = RunCli({"-V"}, scratch.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tessaly-cli 1.3\n");

  // -q, -j and -t 3 in one.
  const CliRun bundled =
      RunCli({"-qjt3", "-d", scratch.path().string(), View("bundled")}, scratch.path());
  EXPECT_EQ(bundled.status, 0) << bundled.err;
  EXPECT_EQ(bundled.err, "");
  EXPECT_EQ(Jq(".docId", bundled.out, scratch.path()), "bundled\n");
  // -t takes its value from the rest of the bundle, so "21" is read as the thread count and
  // rejected with status 2.
  const CliRun tooMany = RunCli({"-qjt21", View("bundled")}, scratch.path());
  EXPECT_EQ(tooMany.status, 2);
  EXPECT_NE(tooMany.err.find("not \"21\""), std::string::npos) << tooMany.err;
}

// Every line that shows a percentage shows the counter too, and each counter
// value is one line.
void ExpectOneLinePerCounter(const std::string& err, int pages) {
  // Maps each counter text, from the counter marker to the end of the line, to the number of lines
  // showing it. Any line with a percentage must show a counter, there must be exactly `pages`
  // counters, and each must appear once.
  std::map<std::string, int> counters;
  int lines = 0;
  for (const std::string& line : Lines(err)) {
    ++lines;
    const std::size_t at = line.find("（第");
    if (line.find('%') != std::string::npos) {
      EXPECT_NE(at, std::string::npos) << line;
    }
    if (at != std::string::npos) ++counters[line.substr(at)];
  }
  EXPECT_EQ(static_cast<int>(counters.size()), pages) << err;
  for (const auto& [counter, count] : counters) EXPECT_EQ(count, 1) << counter;
  // Besides them only the statuses without a count: extracting, converting, done.
  EXPECT_LE(lines, pages + 3) << err;
}

TEST(CliProgress, WithoutATerminalEachCounterChangeIsOneLine) {
  ScratchFolder scratch("cliprogress");
  Service().AddDocument(sim::GeneratedDocument("progress30", 30));
  Service().ExportEnvironment();
  // Without a terminal the progress goes to standard error as plain lines. LANG selects the
  // Chinese messages matched here.
  const CliRun run = RunCli({"--no-open", "-d", scratch.path().string(), View("progress30")},
                            scratch.path(), {"LANG=zh_CN.UTF-8"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The last progress line shows 100% with the counter for page 30 of 30.
  EXPECT_NE(run.err.find("已提取：100% （第30页/共30页）\n"), std::string::npos) << run.err;
  ExpectOneLinePerCounter(run.err, 30);
}

TEST(CliProgress, OnATerminalOneLineThatFitsItsWidth) {
  ScratchFolder scratch("cliterminal");
  Service().AddDocument(sim::GeneratedDocument("terminal30", 30));
  Service().ExportEnvironment();
  const std::string text = GbkToUtf8(sim::GeneratedDocumentText("terminal30", 30, false));
  // 0 columns: the width is unknown and 80 is taken.
  for (const unsigned short columns : {20, 40, 80, 200, 0}) {
    SCOPED_TRACE(columns);
    const int width = columns == 0 ? 80 : columns;
    const CliRun run =
        RunCliOnTerminal({"--no-open", "-d", scratch.path().string(), View("terminal30")},
                         scratch.path(), columns, {"LANG=zh_CN.UTF-8"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, text);
    // Pieces are split at CR as well as LF, because a terminal redraws a single line after CR.
    // Every redraw must fit within the width.
    const std::vector<std::string> pieces = TerminalPieces(run.err);
    EXPECT_GE(pieces.size(), 30u) << run.err;
    int widest = 0;
    std::set<std::size_t> bars;  // cells of every bar drawn: one size to the end
    const std::regex bar(R"(\[[#-]+\])");
    for (const std::string& piece : pieces) {
      EXPECT_LE(TerminalColumns(piece), width) << piece;
      widest = std::max(widest, TerminalColumns(piece));
      std::smatch found;
      // found.length(0) is the bar's width in bytes, brackets included. A single size overall
      // means the bar never changes width during the run.
      if (std::regex_search(piece, found, bar)) bars.insert(found.length(0));
    }
    EXPECT_LE(bars.size(), 1u) << run.err;
    // Below 40 columns no bar has to be drawn, so one size is required only at 40 columns and
    // wider.
    if (columns >= 40) {
      EXPECT_EQ(bars.size(), 1u) << run.err;
    }
    // A wide terminal gets no more than the line needs.
    EXPECT_GT(widest, std::min(width / 2, 40));
    if (columns >= 40) {
      // The bar, the count and the time taken.
      EXPECT_TRUE(std::any_of(pieces.begin(), pieces.end(), [](const std::string& piece) {
        // A finished piece ends with a full bar, 30/30, and the elapsed minutes and seconds.
        return std::regex_search(piece, std::regex(R"(\[#+\] 30/30 0:\d\d$)"));
      })) << run.err;
    }
  }

  // --newline: the lines of a log, also on a terminal.
  const CliRun lines = RunCliOnTerminal(
      {"--newline", "--no-open", "-d", scratch.path().string(), View("terminal30")}, scratch.path(),
      40, {"LANG=zh_CN.UTF-8"});
  EXPECT_EQ(lines.status, 0);
  std::string err = lines.err;
  // CR LF pairs become LF first, since a terminal device may end lines with CR LF. Any CR left
  // afterwards would be a redraw, which --newline must not produce.
  for (std::size_t at; (at = err.find("\r\n")) != std::string::npos;) err.replace(at, 2, "\n");
  EXPECT_EQ(err.find('\r'), std::string::npos) << err;
  ExpectOneLinePerCounter(err, 30);
}

TEST(CliVerbose, EachRequestIsOneLineWithMethodAddressStatusAndTime) {
  ScratchFolder scratch("cliverbose");
  sim::SimDocument document = sim::GeneratedDocument("verbose3", 3);
  document.pages[1].fault = sim::Fault::kNotFound;
  Service().AddDocument(document);
  Service().ExportEnvironment();
  Service().ClearRequests();
  const CliRun run = RunCli(
      {"-v", "-q", "--no-open", "-d", scratch.path().string(), View("verbose3")}, scratch.path());
  EXPECT_EQ(run.status, 4) << run.err;
  // The address as it was sent: the view page's carries its port.
  auto has = [&](const std::string& address, int status) {
    std::string pattern =
        std::regex_replace(address, std::regex(R"([.?*+^$()\[\]{}|\\])"), R"(\$&)");
    pattern.replace(pattern.find("/", 8), 1, "(:443)?/");
    // Each line is GET, the address, "->", the status and a time in ms.
    const std::regex line("(^|\n)GET " + pattern + " -> " + std::to_string(status) +
                          R"(, \d+ ms\n)");
    return std::regex_search(run.err, line);
  };
  EXPECT_TRUE(has(View("verbose3"), 200)) << run.err;
  EXPECT_TRUE(has(sim::DocService::ContentAddress(document, 1), 200)) << run.err;
  // Page 2 answers 404 and is logged with that status.
  EXPECT_TRUE(has(sim::DocService::ContentAddress(document, 2), 404)) << run.err;
  EXPECT_TRUE(has(sim::DocService::ContentAddress(document, 3), 200)) << run.err;
  // One line per request the service saw.
  std::size_t requestLines = 0;
  // rfind at position 0 tests for the prefix. The count must equal the number of requests the
  // service recorded, so no request is missing from the log or logged twice.
  for (const std::string& line : Lines(run.err)) requestLines += line.rfind("GET https://", 0) == 0;
  EXPECT_EQ(requestLines, Service().Requests().size()) << run.err;
}

}  // namespace
}  // namespace tessaly
