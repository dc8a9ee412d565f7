// The presenter: the job's events in, the window's controls out, no network.
#include "model/job-presenter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "model/window-texts.h"
#include "platform/codepage.h"

namespace tessaly {
namespace {

// Converts a UTF-8 literal to the GBK Text that the presenter's events carry, so the rows can
// write their Chinese text readably.
Text Gbk(const char* utf8) { return Utf8ToGbk(utf8); }

// Expected state of the controls once a row's events have run. Text fields hold UTF-8 because the
// window's GBK is converted back before comparing. One visibility flag covers both labels, since
// every row expects 标签4 and 标签3 to be shown or hidden together.
struct Shown {
  std::string status;   // 标签4, UTF-8
  std::string counter;  // 标签3, UTF-8
  // The rows expect 670 × percent / 100 with the fraction dropped: 13 gives 87, 50 gives 335, 67
  // gives 448 and 100 gives 670.
  int fill;             // 标签2's width
  std::string result;   // 编辑框1, UTF-8
  bool labelsVisible;   // 标签4 and 标签3
  std::string button;   // 按钮1
  bool buttonEnabled;
};

// A named row: events replays the presenter calls in order, and shown is what the controls must
// hold afterwards.
struct PresenterCase {
  const char* name;
  std::function<void(JobPresenter&)> events;
  Shown shown;
};

// Sets only kind and outcome. Rows that expect the end to name a file or folder then fill
// savedFile or pictureFolder themselves.
FinishedEvent Ended(ProbeKind kind, JobOutcome outcome = JobOutcome::Done) {
  FinishedEvent finished;
  finished.kind = kind;
  finished.outcome = outcome;
  return finished;
}

// Lets gtest print a row by its name instead of dumping the bytes of the std::function it holds.
void PrintTo(const PresenterCase& c, std::ostream* out) { *out << c.name; }

class JobPresenterTable : public ::testing::TestWithParam<PresenterCase> {};

// Each row gets a fresh window and presenter, so no state leaks between rows. The thread-count box
// is filled first, as it is when the window is created.
TEST_P(JobPresenterTable, Row) {
  const PresenterCase& c = GetParam();
  WindowModel window;
  window.FillThreadCountBox();
  JobPresenter presenter(window);
  // The Extract click's own change, before the job's first event.
  window.SetText(Control::按钮1, Text(texts::kStop));
  // Replays the row's calls against the presenter. The presenter changes the window directly, so
  // the expectations below only read the window.
  c.events(presenter);
  EXPECT_EQ(GbkToUtf8(window.GetText(Control::标签4)), c.shown.status);
  EXPECT_EQ(GbkToUtf8(window.GetText(Control::标签3)), c.shown.counter);
  // The bar's fill is 标签2's width, not a text, so it is compared as a number.
  EXPECT_EQ(window.Width(Control::标签2), c.shown.fill);
  EXPECT_EQ(GbkToUtf8(window.GetText(Control::编辑框1)), c.shown.result);
  EXPECT_EQ(window.IsVisible(Control::标签4), c.shown.labelsVisible);
  EXPECT_EQ(window.IsVisible(Control::标签3), c.shown.labelsVisible);
  EXPECT_EQ(GbkToUtf8(window.GetText(Control::按钮1)), c.shown.button);
  // Only the download rows expect a disabled button, and only until Finished gives it back.
  EXPECT_EQ(window.IsEnabled(Control::按钮1), c.shown.buttonEnabled);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Events, JobPresenterTable, ::testing::Values(
    PresenterCase{"started", [](JobPresenter& p) { p.Started(); },
                  {"正在提取...", "", 0, "", true, "停止", true}},
    PresenterCase{"one page of eight", [](JobPresenter& p) {
                    p.Started();
                    // Progress reads as {phase, current, total, percent}. Page 1 of 8 at 13% gives
                    // the status 已提取：13%, the counter （第1页/共8页） and a bar of 670 × 13 / 100 = 87.
                    p.Progress({JobPhase::Pages, 1, 8, 13});
                  }, {"已提取：13%", "（第1页/共8页）", 87, "", true, "停止", true}},
    PresenterCase{"joining clears the counter", [](JobPresenter& p) {
                    p.Started();
                    p.Progress({JobPhase::Pages, 3, 3, 100});
                    // Joining shows 转换中... and empties the counter. The bar is full at 670 even
                    // though this event's percent is 0.
                    p.Progress({JobPhase::Joining, 0, 3, 0});
                  }, {"转换中...", "", 670, "", true, "停止", true}},
    PresenterCase{"joined text", [](JobPresenter& p) {
                    p.Started();
                    p.TextChanged({Gbk("甲\r\n"), false});
                    p.TextChanged({Gbk("乙\r\n"), false});
                    // Both texts were appended in order, giving 甲\r\n乙\r\n. The Joined phase then
                    // shows 转换完成 and empties the bar to 0.
                    p.Progress({JobPhase::Joined, 2, 2, 100});
                  }, {"转换完成", "", 0, "甲\r\n乙\r\n", true, "停止", true}},
    PresenterCase{"pictures begin with an empty bar", [](JobPresenter& p) {
                    p.Started();
                    p.Progress({JobPhase::Pages, 2, 2, 100});
                    // The status and the bar restart for pictures, with the bar at 0. The page
                    // counter from the last Pages event stays, because this event at picture 0
                    // does not replace it.
                    p.Progress({JobPhase::Pictures, 0, 3, 0});
                  }, {"正在提取图片...", "（第2页/共2页）", 0, "", true, "停止", true}},
    PresenterCase{"the second picture of three", [](JobPresenter& p) {
                    p.Started();
                    p.Progress({JobPhase::Pictures, 0, 3, 0});
                    // Picture 2 of 3 at 67% gives a counter in 张 units and a bar of 670 × 67 / 100
                    // = 448.
                    p.Progress({JobPhase::Pictures, 2, 3, 67});
                  }, {"正在提取图片...67%", "（第2张/共3张）", 448, "", true, "停止", true}},
    PresenterCase{"a download keeps the button disabled and moves the bar", [](JobPresenter& p) {
                    p.Started();
                    p.Probed({ProbeKind::TextDocument, "d", "t", 0, 0});
                    // The fields read as bytes done, bytes total and percent. At 50% the bar is
                    // 335. The button stays 停止 but is disabled while the download runs.
                    p.DownloadProgress({512, 1024, 50});
                  }, {"已提取：50%", "", 335, "", true, "停止", false}},
    PresenterCase{"a download's end names the saved file", [](JobPresenter& p) {
                    p.Started();
                    p.Probed({ProbeKind::TextDocument, "d", "t", 0, 0});
                    p.DownloadProgress({1024, 1024, 100});
                    FinishedEvent end = Ended(ProbeKind::TextDocument);
                    end.savedFile = "/home/u/Downloads/提取出的文件/t.txt";
                    // Finished with a savedFile writes 文件已保存为： plus the path into the result. It
                    // also hides both labels and gives back an enabled 提取 button.
                    p.Finished(end);
                  }, {"已提取：100%", "", 670, "文件已保存为：/home/u/Downloads/提取出的文件/t.txt",
                      false, "提取", true}},
    PresenterCase{"saved pictures name their folder after the text", [](JobPresenter& p) {
                    p.Started();
                    p.TextChanged({Gbk("甲\r\n"), false});
                    p.Progress({JobPhase::Pictures, 1, 1, 100});
                    FinishedEvent end = Ended(ProbeKind::PagedDocument);
                    end.pictureFolder = "/srv/out/提取到的图片/题目";
                    // The folder line is added after the extracted text and a blank line: 甲\r\n,
                    // then \r\n, then 图片已保存到： with the folder.
                    p.Finished(end);
                  }, {"正在提取图片...100%", "（第1张/共1张）", 670,
                      "甲\r\n\r\n图片已保存到：/srv/out/提取到的图片/题目", false, "提取", true}},
    PresenterCase{"a failed document leaves the bar empty", [](JobPresenter& p) {
                    p.Started();
                    p.TextChanged({Gbk("提取失败"), true});
                    // A failed end leaves the bar at 0, whereas a Done or Partial end fills it to
                    // 670. The result holds only the reason text.
                    p.Finished(Ended(ProbeKind::Failed, JobOutcome::Failed));
                  }, {"正在提取...", "", 0, "提取失败", false, "提取", true}},
    PresenterCase{"a download's end", [](JobPresenter& p) {
                    p.Started();
                    p.Probed({ProbeKind::TextDocument, "d", "t", 0, 0});
                    p.Progress({JobPhase::Opening, 1, 1, 100});
                    // A Done end fills the bar to 670 and hides the labels, but the last status,
                    // 正在打开..., is left as it was.
                    p.Finished(Ended(ProbeKind::TextDocument));
                  }, {"正在打开...", "", 670, "", false, "提取", true}},
    PresenterCase{"a failed download's reason replaces the text", [](JobPresenter& p) {
                    p.Started();
                    p.TextChanged({Gbk("下载失败"), true});
                    // The result holds exactly the reason, 下载失败. As with the failed document, the
                    // bar stays empty.
                    p.Finished(Ended(ProbeKind::TextDocument, JobOutcome::Failed));
                  }, {"正在提取...", "", 0, "下载失败", false, "提取", true}},
    PresenterCase{"the final reset", [](JobPresenter& p) {
                    p.Started();
                    p.Progress({JobPhase::Pages, 1, 2, 50});
                    // Partial is handled like Done: the bar jumps from 335 to 670, the labels hide
                    // and the button returns to 提取. The status and counter keep their last texts.
                    p.Finished(Ended(ProbeKind::PagedDocument, JobOutcome::Partial));
                  }, {"已提取：50%", "（第1页/共2页）", 670, "", false, "提取", true}},
    PresenterCase{"a stopped job's end leaves the stop's reset alone", [](JobPresenter& p) {
                    p.Started();
                    p.Progress({JobPhase::Pages, 1, 2, 50});
                    // A Stopped end changes nothing here: the labels stay visible, the button
                    // stays 停止 and the bar stays at 335.
                    p.Finished(Ended(ProbeKind::PagedDocument, JobOutcome::Stopped));
                  }, {"已提取：50%", "（第1页/共2页）", 335, "", true, "停止", true}}),
    [](const ::testing::TestParamInfo<PresenterCase>& info) {
      std::string name = info.param.name;
      // gtest names allow only letters, digits and underscores, so every other byte becomes '_';
      // "a download's end" becomes a_download_s_end. The cast to unsigned char keeps isalnum
      // defined for bytes above 127.
      for (char& ch : name) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });
// clang-format on

TEST(JobPresenter, ACouldNotReadAsksAndWaitsForTheBox) {
  WindowModel window;
  JobPresenter presenter(window);
  std::vector<std::pair<std::string, std::string>> boxes;
  // The handler records a box only when stillWanted() answers true. This is how the calls below
  // show that the presenter passes its own callback through.
  window.SetMessageBoxHandler(
      [&](const Text& text, const Text& title, const WindowModel::StillWanted& stillWanted) {
        if (stillWanted()) boxes.emplace_back(GbkToUtf8(text), GbkToUtf8(title));
      });
  // The reason goes through ReasonForUser and appears on a second line after 原因：. The title is
  // always 温馨提示：.
  presenter.CouldNotRead("HTTP status 404", [] { return true; });
  // The callback answers false, so no box is recorded for this call.
  presenter.CouldNotRead("HTTP status 404", [] { return false; });
  // An empty reason gives the bare 提取失败 with no reason line.
  presenter.CouldNotRead("", [] { return true; });
  EXPECT_EQ(boxes, (std::vector<std::pair<std::string, std::string>>{
                       {"提取失败\n原因：服务器答复错误状态 HTTP 404", "温馨提示："},
                       {"提取失败", "温馨提示："}}));
}

TEST(JobPresenter, ReasonsAreToldInChinese) {
  const std::pair<const char*, const char*> rows[] = {
      {"name not resolved", "找不到服务器（名称无法解析）"},
      {"proxy name not resolved", "找不到代理服务器（名称无法解析）"},
      {"connection refused", "服务器拒绝连接"},
      {"could not connect to the proxy", "无法连接代理服务器"},
      {"proxy refused the connection (HTTP 403)", "代理拒绝了连接(HTTP 403)"},
      {"HTTP status 503", "服务器答复错误状态 HTTP 503"},
      {"stalled (under 1024 bytes/s for 30 s)", "传输停滞（每秒不足 1024 字节，持续 30 秒）"},
      {"certificate rejected", "服务器的证书未通过验证"},
      {"unknown document type \"xyz\"", "不支持的文档类型 \"xyz\""},
      {"Some other library words", "网络错误（Some other library words）"},
      {"", ""},
  };
  // Known English reasons map to fixed Chinese wordings and keep their numbers, such as 404 or
  // 1024 and 30. An unrecognised reason is wrapped in 网络错误（…）, and an empty reason stays empty.
  for (const auto& [reason, words] : rows)
    EXPECT_EQ(GbkToUtf8(ReasonForUser(reason)), words) << reason;
}

TEST(JobPresenter, TheFolderLineNamesOnlyAFolderThatWasUsed) {
  FinishedEvent end;
  // With no picture folder set, there is no line at all.
  EXPECT_EQ(FolderLine(end), "");
  end.pictureFolder = "/tmp/a b";
  EXPECT_EQ(GbkToUtf8(FolderLine(end)), "图片已保存到：/tmp/a b");
  end.pdfFile = "/tmp/题目 (2).pdf";
  // The PDF part adds only the file's name, 题目 (2).pdf, without its /tmp/ directory. It follows
  // the folder after a full-width semicolon.
  EXPECT_EQ(GbkToUtf8(FolderLine(end)), "图片已保存到：/tmp/a b；PDF：题目 (2).pdf");
}

TEST(JobPresenter, SettingsAreReadFromTheControls) {
  WindowModel window;
  window.FillThreadCountBox();
  JobPresenter presenter(window);
  window.SetText(Control::编辑框2, "http://example.test/view/x.html");
  // Index 19 is the twentieth item, whose value is 20. Items hold n at index n - 1.
  window.SetSelectedIndex(Control::组合框1, 19);
  window.SetChecked(Control::选择框1, false);
  window.SetChecked(Control::选择框2, true);
  window.SetChecked(Control::选择框3, true);
  const JobSettings settings = presenter.SettingsFromWindow();
  EXPECT_EQ(settings.address, "http://example.test/view/x.html");
  EXPECT_EQ(settings.threads, 20);
  EXPECT_FALSE(settings.deleteBlankLines);
  EXPECT_TRUE(settings.trimLines);
  EXPECT_TRUE(settings.extractImages);
  // The pictures come as one PDF as well, and only with them.
  EXPECT_TRUE(settings.writePdf);
  EXPECT_TRUE(settings.pdfPath.empty());
  window.SetChecked(Control::选择框3, false);
  // Once 提取图片 is unchecked, writePdf turns false as well.
  EXPECT_FALSE(presenter.SettingsFromWindow().writePdf);
}

}  // namespace
}  // namespace tessaly
