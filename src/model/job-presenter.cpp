#include "model/job-presenter.h"

#include <chrono>
#include <thread>

#include "job/job-texts.h"
#include "model/window-texts.h"
#include "platform/codepage.h"
#include "support/file-names.h"
#include "support/file-system.h"
#include "support/progress-math.h"
#include "support/text.h"

namespace tessaly {

namespace {

constexpr std::chrono::milliseconds kStopPoll{100};
// The status strip over a result box that holds text, in window pixels.
constexpr int kOutcomeStripHeight = 28;
constexpr int kScrollBarRoom = 20;

Text Counter(std::int64_t done, std::int64_t total, std::string_view middle,
             std::string_view close) {
  return Text(texts::kCounterOpen) + IntegerToText(done) + Text(middle) + IntegerToText(total) +
         Text(close);
}

// The job's reasons (as the command prints them) in the window's words; a
// reason is matched by how it begins, and what follows the match in brackets
// or after a space (a status number, a type) is carried over.
struct ReasonWords {
  std::string_view start;
  std::string_view words;
  bool carryRest;  // the rest of the reason goes after the words
};
constexpr ReasonWords kReasonWords[] = {
    {"HTTP status ", "服务器答复错误状态 HTTP ", true},
    {"proxy name not resolved", "找不到代理服务器（名称无法解析）", false},
    {"name not resolved", "找不到服务器（名称无法解析）", false},
    {"connection refused", "服务器拒绝连接", false},
    {"could not connect to the proxy", "无法连接代理服务器", false},
    {"could not connect", "无法连接服务器", false},
    {"proxy could not reach the server ", "代理无法连到服务器", true},
    {"proxy refused the connection ", "代理拒绝了连接", true},
    {"time-out", "连接超时", false},
    {"stalled", "传输停滞（每秒不足 1024 字节，持续 30 秒）", false},
    {"certificate rejected", "服务器的证书未通过验证", false},
    {"TLS handshake failed", "无法建立安全连接（TLS）", false},
    {"response too large or not stored", "答复过大，未能接收", false},
    {"too many redirects", "重定向次数过多", false},
    {"empty reply", "服务器没有答复内容", false},
    {"response cut off", "答复不完整", false},
    {"connection lost", "连接中断", false},
    {"the view page was empty", "文档页面是空的", false},
    {"no document data in the page", "页面中没有文档数据", false},
    {"unknown document type ", "不支持的文档类型 ", true},
    {"could not start", "请求未能开始", false},
};

Text Line(std::string_view utf8) { return Utf8ToGbk(utf8); }

}  // namespace

Text ReasonForUser(const std::string& reason) {
  if (reason.empty()) return {};
  for (const ReasonWords& entry : kReasonWords) {
    if (reason.compare(0, entry.start.size(), entry.start) != 0) continue;
    Text words = Line(entry.words);
    if (entry.carryRest) words += Line(std::string_view(reason).substr(entry.start.size()));
    return words;
  }
  // A reason without words of its own (the transfer library's) stays as it is.
  return Line("网络错误（") + Line(reason) + Line("）");
}

Text FailureBoxText(const std::string& reason) {
  Text text(texts::kFailed);
  const Text words = ReasonForUser(reason);
  if (!words.empty()) text += "\n" + Line(texts::kReasonLineUtf8) + words;
  return text;
}

Text FolderLine(const FinishedEvent& event) {
  if (event.pictureFolder.empty()) return {};
  Text line = Line(texts::kPicturesSavedInUtf8) + PathForDisplay(event.pictureFolder);
  if (!event.pdfFile.empty()) {
    // Beside the folder, so its name says where it is; split before the path
    // becomes GBK, where a trail byte may look like a separator.
    const std::size_t slash = event.pdfFile.find_last_of(kPathSeparator == "\\" ? "/\\" : "/");
    line += Line(texts::kPdfBesideUtf8) +
            PathForDisplay(slash == Text::npos ? event.pdfFile : event.pdfFile.substr(slash + 1));
  }
  return line;
}

Text SavedFileLine(const FinishedEvent& event) {
  if (event.savedFile.empty()) return {};
  return Line(texts::kFileSavedAsUtf8) + PathForDisplay(event.savedFile);
}

StatusTexts StatusFor(const ProgressEvent& progress) {
  switch (progress.phase) {
    case JobPhase::Pages:
      return {Text(texts::kDone) + IntegerToText(progress.percent) + "%",
              Counter(progress.done, progress.total, texts::kPageCounterMiddle,
                      texts::kPageCounterClose),
              true};
    case JobPhase::Joining:
      return {Text(texts::kConverting), "", true};
    case JobPhase::Joined:
      return {Text(texts::kConverted), "", false};
    case JobPhase::Pictures:
      if (progress.done == 0) return {Text(texts::kSavingImages), "", false};
      return {Text(texts::kSavingImages) + IntegerToText(progress.percent) + "%",
              Counter(progress.done, progress.total, texts::kImageCounterMiddle,
                      texts::kImageCounterClose),
              true};
    case JobPhase::Opening:
      return {Text(texts::kOpening), "", false};
  }
  return {};
}

Text DownloadStatusFor(const DownloadProgressEvent& progress) {
  return Text(texts::kDone) + IntegerToText(progress.percent) + "%";
}

TextList FailedPageLines(const std::vector<std::int32_t>& failedPages, PageSpan unfetched) {
  TextList lines;
  auto line = [](const Text& pages) {
    return "\xB5\xDA" + pages + "\xD2\xB3" + Text(texts::kFailed);  // 第N页提取失败
  };
  auto run = [&](std::int64_t first, std::int64_t last) {
    if (last - first >= 2) {
      lines.push_back(line(IntegerToText(first) + "-" + IntegerToText(last)));
      return;
    }
    for (std::int64_t page = first; page <= last; ++page)
      lines.push_back(line(IntegerToText(page)));
  };
  std::size_t i = 0;
  while (i < failedPages.size()) {
    std::size_t j = i;
    while (j + 1 < failedPages.size() && failedPages[j + 1] == failedPages[j] + 1) ++j;
    run(failedPages[i], failedPages[j]);
    i = j + 1;
  }
  if (!unfetched.Empty()) run(unfetched.first, unfetched.last);
  return lines;
}

JobPresenter::JobPresenter(WindowModel& window) : window_(window) {}

JobPresenter::~JobPresenter() {
  job_.Stop();
  job_.Wait();
}

JobSettings JobPresenter::SettingsFromWindow() const {
  JobSettings settings;
  settings.address = window_.GetText(Control::编辑框2);
  settings.threads = window_.SelectedItemValue(Control::组合框1);
  settings.deleteBlankLines = window_.IsChecked(Control::选择框1);
  settings.trimLines = window_.IsChecked(Control::选择框2);
  settings.extractImages = window_.IsChecked(Control::选择框3);
  // The pictures come as one document as well.
  settings.writePdf = settings.extractImages;
  settings.pageFetch = pageFetch_;
  return settings;
}

void JobPresenter::ClickExtractButton() {
  WindowModel& w = window_;
  const Text caption = w.GetText(Control::按钮1);
  if (caption == texts::kExtract) {
    w.SetText(Control::按钮1, Text(texts::kStop));
    // A stopped job's thread may still be on its way out; never two at once.
    // No click may land while we wait: it would read 停止 with no job to stop.
    w.SetEnabled(Control::按钮1, false);
    WaitForJob();
    w.SetEnabled(Control::按钮1, true);
    downloading_ = false;
    if (!job_.Start(SettingsFromWindow())) w.SetText(Control::按钮1, Text(texts::kExtract));
  } else if (caption == texts::kStop) {
    w.SetEnabled(Control::按钮1, false);
    StopJob();
    w.SetEnabled(Control::按钮1, true);
    w.SetText(Control::按钮1, Text(texts::kExtract));
  }
}

void JobPresenter::StopJob() {
  WindowModel& w = window_;
  // From here on the job reports nothing visible but the pages still being
  // finished, so the reset below is the only one.
  if (!job_.Stop()) return;

  w.Move(Control::标签6, w.Left(Control::编辑框1), w.Top(Control::编辑框1),
         w.Width(Control::编辑框1), w.Height(Control::编辑框1) + w.Height(Control::外形框2));
  w.SetText(Control::标签6, Text(texts::kStopping));
  w.SetVisible(Control::标签6, true);

  while (job_.WorkersBusy()) {
    w.ProcessPendingEvents();
    std::this_thread::sleep_for(kStopPoll);
  }

  ShowIdle();
  w.SetVisible(Control::标签6, false);
  ShowOutcome(Line(texts::kStoppedUtf8));
}

void JobPresenter::WaitForJob() {
  job_.Wait([this] { window_.ProcessPendingEvents(); });
}

void JobPresenter::EndForExit() { job_.EndForExit(); }

void JobPresenter::ShowIdle() {
  WindowModel& w = window_;
  w.SetText(Control::按钮1, Text(texts::kExtract));
  w.SetWidth(Control::标签2, w.Width(Control::外形框2) - 2);
  w.SetVisible(Control::标签4, false);
  w.SetVisible(Control::标签3, false);
}

void JobPresenter::ShowOutcome(const Text& status) {
  WindowModel& w = window_;
  w.SetText(Control::标签4, status);
  // Over an empty result box the whole box; over a text only a strip along its
  // foot (clear of the scroll bar), so the text stays readable.
  if (!w.GetText(Control::编辑框1).empty()) {
    w.Move(Control::标签4, w.Left(Control::编辑框1) + 1,
           w.Top(Control::编辑框1) + w.Height(Control::编辑框1) - kOutcomeStripHeight - 1,
           w.Width(Control::编辑框1) - 2 - kScrollBarRoom, kOutcomeStripHeight);
  }
  w.SetVisible(Control::标签4, true);
}

void JobPresenter::Started() {
  WindowModel& w = window_;
  w.SetText(Control::编辑框1, "");
  w.SetWidth(Control::标签2, 0);
  w.SetText(Control::标签4, Text(texts::kExtracting));
  w.Move(Control::标签4, w.Left(Control::编辑框1), w.Top(Control::编辑框1),
         w.Width(Control::编辑框1), w.Height(Control::编辑框1));
  w.SetText(Control::标签3, "");
  w.Move(Control::标签3, w.Left(Control::编辑框1) + 1,
         w.Top(Control::编辑框1) + w.Height(Control::编辑框1) / 2 + 30,
         w.Width(Control::编辑框1) - 2, w.Height(Control::标签3));
  w.SetVisible(Control::标签4, true);
  w.SetVisible(Control::标签3, true);
}

void JobPresenter::Probed(const ProbedEvent& event) {
  // A plain-text download cannot be stopped from the window.
  if (event.kind == ProbeKind::TextDocument) {
    downloading_ = true;
    window_.SetEnabled(Control::按钮1, false);
  }
}

void JobPresenter::Progress(const ProgressEvent& event) {
  WindowModel& w = window_;
  const StatusTexts texts = StatusFor(event);
  switch (event.phase) {
    case JobPhase::Pages:
    case JobPhase::Pictures:
      if (event.phase == JobPhase::Pictures && event.done == 0) {
        w.SetWidth(Control::标签2, 0);
        w.SetText(Control::标签4, texts.status);
        break;
      }
      w.SetText(Control::标签4, texts.status);
      w.SetText(Control::标签3, texts.counter);
      w.SetWidth(Control::标签2,
                 ProgressFillWidth(static_cast<double>(event.percent), w.Width(Control::外形框2)));
      break;
    case JobPhase::Joining:
      w.SetText(Control::标签3, "");
      w.SetText(Control::标签4, texts.status);
      break;
    case JobPhase::Joined:
      w.SetText(Control::标签4, texts.status);
      w.SetSelectionStart(Control::编辑框1, 0);
      break;
    case JobPhase::Opening:
      w.SetText(Control::标签4, texts.status);
      break;
  }
}

void JobPresenter::TextChanged(const TextEvent& event) {
  if (event.replaced) {
    window_.SetText(Control::编辑框1, event.piece);
  } else {
    window_.AppendText(Control::编辑框1, event.piece);
  }
}

void JobPresenter::DownloadProgress(const DownloadProgressEvent& event) {
  WindowModel& w = window_;
  w.SetText(Control::标签4, DownloadStatusFor(event));
  w.SetWidth(Control::标签2,
             ProgressFillWidth(static_cast<double>(event.percent), w.Width(Control::外形框2)));
}

void JobPresenter::CouldNotRead(const std::string& reason,
                                const std::function<bool()>& stillWanted) {
  window_.MessageBox(FailureBoxText(reason), Text(texts::kNoticeTitle), stillWanted);
}

void JobPresenter::Open(const Text& path) { window_.OpenInShell(path); }

void JobPresenter::Finished(const FinishedEvent& event) {
  // A stop has shown the idle window itself.
  if (event.outcome == JobOutcome::Stopped) return;
  if (event.kind == ProbeKind::SlideDocument) window_.SetSelectionStart(Control::编辑框1, 0);
  if (downloading_.exchange(false)) window_.SetEnabled(Control::按钮1, true);
  // Where the files went, after the text: without a working opener the user
  // has nothing else to go by.
  for (const Text& line : {FolderLine(event), SavedFileLine(event)}) {
    if (line.empty()) continue;
    const bool first = window_.GetText(Control::编辑框1).empty();
    window_.AppendText(Control::编辑框1, first ? line : "\r\n" + line);
  }
  ShowIdle();
  // A full bar after a failure would read as success.
  if (event.outcome == JobOutcome::Failed) window_.SetWidth(Control::标签2, 0);
}

}  // namespace tessaly
