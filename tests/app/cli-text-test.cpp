// The command's text helpers: server text made safe for a terminal and for
// JSON, the progress line at any width, the download's figures.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "cli-json.h"
#include "cli-progress.h"
#include "cli-runner.h"
#include "cli-safe-text.h"

// The tables of cases below are aligned by hand, one row a case.
// clang-format off

namespace tessaly::cli {
namespace {

struct EscapeCase {
  std::string in, terminal, json;
};

TEST(CliText, ControlsAreShownEscapedNeverSent) {
  const EscapeCase cases[] = {
      {"plain 文档",                    "plain 文档",               "\"plain 文档\""},
      {"\x1b]0;title\x07\x1b[2J",        "\\e]0;title\\a\\e[2J",     "\"\\u001b]0;title\\u0007\\u001b[2J\""},
      {"a\nb\rc\td",                      "a\\nb\\rc\\td",            "\"a\\nb\\rc\\td\""},
      {"del\x7f",                         "del\\x7F",                 "\"del\\u007f\""},
      {"c1 \xc2\x85 \xc2\x9b",            "c1 \\u0085 \\u009B",       "\"c1 \\u0085 \\u009b\""},
      {"ls \xe2\x80\xa8 ps \xe2\x80\xa9", "ls \\u2028 ps \\u2029",    "\"ls \\u2028 ps \\u2029\""},
      // A byte that is no UTF-8: a path's own bytes pass, an 8-bit CSI does not.
      {"raw\xff\xfe",                     "raw\xff\xfe",              "\"raw\\ufffd\\ufffd\""},
      {"csi\x9b" "2J",                    "csi\\x9B2J",               "\"csi\\ufffd2J\""},
  };
  for (const EscapeCase& row : cases) {
    EXPECT_EQ(TerminalSafe(row.in), row.terminal) << row.in;
    EXPECT_EQ(JsonString(row.in), row.json) << row.in;
  }
}

int BarCells(const std::string& line) {
  std::smatch bar;
  return std::regex_search(line, bar, std::regex(R"(\[([#-]+)\])")) ? static_cast<int>(bar[1].length()) : 0;
}

TEST(CliProgressLine, FitsEveryWidthAndTheBarKeepsItsSize) {
  struct Step {
    std::string status, counter, detail;
  };
  const std::vector<std::vector<Step>> runs = {
      // Pictures: the share from the status's percentage.
      {{"正在提取图片...0%", "", ""}, {"正在提取图片...9%", "", ""}, {"正在提取图片...99%", "", ""}, {"正在提取图片...100%", "", ""}},
      // Pages: from the counter.
      {{"已提取：1%", "（第1页/共120页）", ""}, {"已提取：50%", "（第60页/共120页）", ""}, {"已提取：100%", "（第120页/共120页）", ""}},
      // A download with its figures.
      {{"已完成5%", "", "0.2/4.8 MiB  310 KiB/s  0:15"}, {"已完成100%", "", "4.8/4.8 MiB  1.2 MiB/s"}},
  };
  for (const int width : {20, 40, 79, 199}) {
    for (const auto& run : runs) {
      SCOPED_TRACE(std::to_string(width) + " " + run.front().status);
      int cells = -1;
      for (const Step& step : run) {
        const std::string line = FitProgressLine(step.status, step.counter, 75, width, step.detail);
        EXPECT_LE(testing::TerminalColumns(line), width) << line;
        if (cells < 0) cells = BarCells(line);
        EXPECT_EQ(BarCells(line), cells) << line;
        // The status is cut last: at 40 columns it is whole.
        if (width >= 40) {
          EXPECT_EQ(line.rfind(step.status, 0), 0u) << line;
        }
      }
      if (width >= 79) {
        EXPECT_GE(cells, 10);
      }
    }
  }
  // At 40 columns the whole status, bar and count; at 20 the bar goes first.
  EXPECT_EQ(FitProgressLine("正在提取图片...100%", "", 0, 40, ""), "正在提取图片...100% [#############] 0:00");
  EXPECT_EQ(FitProgressLine("已提取：50%", "（第60页/共120页）", 5, 40, ""), "已提取：50% [######------] 60/120 0:05");
  const std::string narrow = FitProgressLine("已提取：50%", "（第60页/共120页）", 5, 20, "");
  EXPECT_EQ(BarCells(narrow), 0) << narrow;
  EXPECT_EQ(narrow, "已提取：50%");
}

TEST(CliDownloadDetail, BytesTotalSpeedAndTimeLeft) {
  struct DetailCase {
    std::int64_t bytes, total;
    double speed;
    const char* shown;
  };
  const DetailCase cases[] = {
      {1258291,    5033165,    317440,    "1.2/4.8 MiB  310 KiB/s  0:12"},
      {512,        2048,       -1,        "0.5/2.0 KiB"},
      {300,        900,        100,       "300/900 B  100 B/s  0:06"},
      {5033165,    5033165,    1258291,   "4.8/4.8 MiB  1.2 MiB/s"},
      {1258291,    0,          317440,    "1.2 MiB  310 KiB/s"},
      {1073741824, 4294967296, 1048576,   "1.0/4.0 GiB  1.0 MiB/s  51:12"},
      {0,          4294967296, 1048576,   "0.0/4.0 GiB  1.0 MiB/s  1:08:16"},
  };
  for (const DetailCase& row : cases) EXPECT_EQ(DownloadDetail(row.bytes, row.total, row.speed), row.shown);
}

}  // namespace
}  // namespace tessaly::cli
// clang-format on
