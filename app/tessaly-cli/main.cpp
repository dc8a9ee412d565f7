// tessaly-cli: one job per address, its events shown on the terminal.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/document-address.h"
#include "cli-archive.h"
#include "cli-cookies.h"
#include "cli-json.h"
#include "cli-listener.h"
#include "cli-messages.h"
#include "cli-options.h"
#include "cli-progress.h"
#include "cli-safe-text.h"
#include "cli-save.h"
#include "job/job-texts.h"
#include "job/job.h"
#include "model/job-presenter.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/messages.h"
#include "platform/system-files.h"
#include "support/file-names.h"
#include "support/file-system.h"
#include "support/leftovers.h"
#include "support/program-directory.h"
#include "support/text.h"
#include "support/time-format.h"
#include "web/request-log.h"
#include "web/web-settings.h"

namespace {

using namespace tessaly;

constexpr int kInterrupted = 130;  // as a shell reports SIGINT
constexpr int kOutputFailed = 5;

bool IsStop(int status) { return status >= 128; }

int Fail(const std::string& message) {
  cli::WriteErrorText(stderr, "tessaly-cli: " + cli::TerminalSafe(message) + "\n" +
                                  _("Try 'tessaly-cli --help'.") + "\n");
  return 2;
}

// A message before any document, and the status it ends the run with.
int Stop(const std::string& message, int status) {
  cli::WriteErrorText(stderr, "tessaly-cli: " + cli::TerminalSafe(message) + "\n");
  return status;
}

void WriteAll(std::FILE* out, const std::string& bytes) { WriteStreamText(out, bytes); }

// Shared with the thread that waits for Ctrl+C.
struct StopControl {
  std::mutex mutex;
  bool interrupted = false;
  bool outputLostReported = false;
  int stopStatus = kInterrupted;  // 130 for SIGINT, 143 for SIGTERM
  Job* current = nullptr;         // the job that a stop ends
};

// Where a document's text goes: standard output, or a file named by -o.
struct TextTarget {
  std::string pattern;  // "-": standard output; may hold "%(title)s"
  bool force = false;   // an existing file is replaced
};

constexpr std::string_view kTitleField = "%(title)s";

// -o's name for one document: the field replaced by its title as the
// document's own file names take it (the docId, else the date and time, when
// the title cannot be a name).
std::string OutputPath(const std::string& pattern, const Text& title, const Text& docId) {
  const std::size_t at = pattern.find(kTitleField);
  if (at == std::string::npos) return pattern;
  Text name;
  for (const Text& candidate : {title, docId, FormatTime(std::nullopt, 3, 0)}) {
    if (IsUsableName(candidate)) {
      name = candidate;
      break;
    }
  }
  return pattern.substr(0, at) + ToSystemPath(FitNameForPath(NameForPath(name), 8)) +
         OutputPath(pattern.substr(at + kTitleField.size()), title, docId);
}

// The text written as a file of its own; "" or "PATH: reason".
std::string WriteTextFile(const std::string& path, std::string_view bytes, bool force) {
  bool existed = false;
  if (force ? sys::WriteWholeFile(path, bytes) : sys::WriteNewFile(path, bytes, existed)) return {};
  if (existed) return path + ": " + _("the file exists already (--force replaces it)");
  return path + ": " + std::strerror(errno);
}

const char* TypeName(ProbeKind kind) {
  switch (kind) {
    case ProbeKind::PagedDocument:
      return "doc";
    case ProbeKind::TextDocument:
      return "txt";
    case ProbeKind::SlideDocument:
      return "ppt";
    case ProbeKind::Failed:
      break;
  }
  return "";
}

std::vector<std::string> Utf8List(const TextList& list) {
  std::vector<std::string> converted;
  converted.reserve(list.size());
  for (const Text& text : list) converted.push_back(GbkToUtf8(text));
  return converted;
}

// "第N页提取失败" (or "第A-B页提取失败") in the user's language.
std::string LocalPageLine(const Text& line) {
  const std::string shown = GbkToUtf8(line);
  if (ChineseMessages()) return shown;
  const std::string_view open = "第", close = "页提取失败";
  if (shown.rfind(open, 0) != 0 || !EndsWith(shown, close)) return shown;
  const std::string pages = shown.substr(open.size(), shown.size() - open.size() - close.size());
  return cli::Fill(pages.find('-') == std::string::npos ? _("page {1} could not be read")
                                                        : _("pages {1} could not be read"),
                   {pages});
}

// One job, then what it leaves written out; its exit status, or nothing when a
// stop came before the job began.
std::optional<int> RunDocument(const std::string& typed, const Text& address,
                               const cli::CliOptions& options, StopControl& control,
                               cli::ProgressPrinter& progress, cli::StreamWriter& out,
                               cli::DownloadArchive* archive) {
  const bool gbk = options.encoding == cli::Encoding::kGbk;
  auto convert = [gbk](const Text& text) { return gbk ? text : GbkToUtf8(text); };
  // A Windows console is written in UTF-16, from UTF-8, whatever --encoding
  // says; the chosen bytes are for a pipe or a file.
  const bool consoleOut = IsUnicodeConsole(stdout);
  auto convertShown = [gbk, consoleOut](const Text& text) {
    return gbk && !consoleOut ? text : GbkToUtf8(text);
  };
  const bool toFile = options.outputFile != "-";
  // The text goes out page by page as it comes, unless it goes elsewhere.
  const bool streamed = !options.save && !options.dumpJson && !toFile;
  cli::DocumentListener listener(
      progress, streamed ? &out : nullptr, convertShown,
      // Under the stop's own lock, so a box can never follow Ctrl+C.
      [&](const Text& text, const Text& title) {
        std::lock_guard lock(control.mutex);
        if (!control.interrupted) progress.MessageBox(text, title);
      },
      [open = options.open](const Text& path) {
        if (open) OpenWithDesktop(path);
      },
      options.open);
  Job job(listener);
  JobSettings settings;
  settings.address = address;
  settings.threads = options.threads;
  settings.deleteBlankLines = !options.keepBlankLines;
  settings.trimLines = options.trimLines;
  settings.extractImages = options.extractImages;
  settings.writePdf = options.pdf;
  settings.pdfPath = FromSystemPath(options.pdfFile);
  settings.outputRoot = ProgramDirectory();
  settings.resume = options.resume;

  progress.Begin();
  {
    std::lock_guard lock(control.mutex);
    // A stop before the job began: nothing is done, nothing is printed.
    if (control.interrupted) return std::nullopt;
    control.current = &job;
    job.Start(settings);
  }
  job.Wait();
  std::lock_guard lock(control.mutex);
  control.current = nullptr;
  const bool interrupted = control.interrupted;
  progress.Finish();
  RemoveLeftovers();

  FinishedEvent outcome = listener.Outcome();
  // A document that could not be read has no text: its reason goes to
  // standard error, and nothing to standard output.
  const bool hasText = outcome.kind != ProbeKind::Failed;
  if (streamed && hasText) out.Write(convertShown(listener.Rest()));
  out.Flush();

  const std::vector<std::int32_t>& failedPages = outcome.failedPages;
  std::vector<std::string>& outputFailures = outcome.filesNotWritten;
  for (const Text& line : FailedPageLines(failedPages, outcome.unfetchedPages))
    progress.Line(LocalPageLine(line));
  if (!outcome.unfetchedPages.Empty())
    progress.Message(cli::Fill(_("the document has {1} pages; only the first {2} are fetched"),
                               {std::to_string(outcome.unfetchedPages.last),
                                std::to_string(outcome.unfetchedPages.first - 1)}));
  for (const std::string& note : outcome.notes) progress.Message(note);
  if (!outcome.downloadFailure.empty()) progress.Line(GbkToUtf8(outcome.downloadFailure));
  if (!interrupted && outcome.kind == ProbeKind::Failed && !outcome.reason.empty())
    progress.Message(outcome.reason);
  if (outcome.failedPictures > 0)
    progress.Message(cli::Fill(_("{1} picture(s) could not be fetched"),
                               {std::to_string(outcome.failedPictures)}));

  Text outputFile;
  if (toFile && hasText &&
      (outcome.kind == ProbeKind::PagedDocument || outcome.kind == ProbeKind::SlideDocument)) {
    const std::string path = OutputPath(options.outputFile, outcome.title, outcome.docId);
    const std::string failure = WriteTextFile(path, convert(outcome.text), options.force);
    if (failure.empty())
      outputFile = path;
    else
      outputFailures.push_back(failure);
  }

  // Only a document that was read has a text of its own to keep.
  Text textFile;
  if (options.save &&
      (outcome.kind == ProbeKind::PagedDocument || outcome.kind == ProbeKind::SlideDocument)) {
    std::string failure;
    if (!cli::SaveDocumentText(ProgramDirectory(), outcome.title, outcome.docId,
                               convert(outcome.text), textFile, failure))
      outputFailures.push_back(failure);
  }

  // Where to look, since nothing is opened without --open.
  if (!outcome.pictureFolder.empty())
    progress.Message(cli::Fill(_("images saved in {1}"), {outcome.pictureFolder}));
  for (const Text* saved : {&outcome.savedFile, &textFile, &outputFile})
    if (!saved->empty()) progress.Message(cli::Fill(_("saved {1}"), {*saved}));
  for (const PictureLeftOut& picture : outcome.picturesLeftOut)
    progress.Message(cli::Fill(_("picture {1} left out of the PDF: {2}"),
                               {std::to_string(picture.number), picture.reason}));
  if (!outcome.pdfFile.empty())
    progress.Message(cli::Fill(_("PDF saved as {1}"), {outcome.pdfFile}));
  for (const std::string& failure : outputFailures)
    progress.Message(cli::Fill(_("cannot write {1}"), {failure}));
  if (outcome.furtherFilesNotWritten > 0)
    progress.Message(cli::Fill(_("cannot write {1} more file(s)"),
                               {std::to_string(outcome.furtherFilesNotWritten)}));
  // Standard output is an output like any other: a full disk or a closed
  // pipe loses the text.
  bool outputLost = false;
  if (const int error = out.Error(); error != 0 && !control.outputLostReported) {
    control.outputLostReported = true;
    progress.Message(cli::Fill(_("cannot write standard output: {1}"), {std::strerror(error)}));
  }
  outputLost = out.Error() != 0;
  std::fflush(stderr);

  int status = 0;
  if (interrupted) {
    status = control.stopStatus;
  } else if (!outputFailures.empty() || outputLost) {
    status = kOutputFailed;
  } else if (outcome.kind == ProbeKind::Failed) {
    status = 1;
  } else if (outcome.kind == ProbeKind::TextDocument && !outcome.downloadFailure.empty()) {
    status = 3;
  } else if (!failedPages.empty() || !outcome.unfetchedPages.Empty() ||
             outcome.failedPictures > 0 || !outcome.picturesLeftOut.empty()) {
    status = 4;
  }

  // Only a document whose content came whole is not asked for again.
  std::string archiveFailure;
  if (archive && status == 0 &&
      (outcome.kind == ProbeKind::PagedDocument || outcome.kind == ProbeKind::TextDocument) &&
      !archive->Record(GbkToUtf8(outcome.docId), archiveFailure)) {
    progress.Message(cli::Fill(_("cannot write {1}"), {archiveFailure}));
    outputFailures.push_back(archiveFailure);
    status = 5;
  }

  if (options.dumpJson) {
    std::string error = outcome.reason;
    if (interrupted) error = "stopped";
    if (error.empty()) error = GbkToUtf8(outcome.downloadFailure);
    if (error.empty() && !outputFailures.empty()) error = "cannot write " + outputFailures.front();
    cli::JsonObject json;
    json.Add("address", typed)
        .Add("docId", GbkToUtf8(outcome.docId))
        .Add("title", GbkToUtf8(outcome.title))
        .Add("type", TypeName(outcome.kind))
        .Add("pageCount", static_cast<std::int64_t>(outcome.pageCount))
        .Add("pageAddresses", Utf8List(outcome.pageAddresses))
        .Add("imageAddresses", Utf8List(outcome.pictureAddresses))
        .Add("failedPages", failedPages)
        .Add("pagesNotFetched", outcome.unfetchedPages.Count())
        .AddOrNull("imageFolder", outcome.pictureFolder)
        .AddOrNull("savedFile", outcome.savedFile)
        .AddOrNull("textFile", textFile)
        .AddOrNull("pdfFile", outcome.pdfFile)
        .AddOrNull("error", error)
        .Add("status", static_cast<std::int64_t>(status));
    out.Write(json.Finish() + "\n");
    out.Flush();
  }
  return status;
}

std::string DescribeRequest(const RequestRecord& record) {
  std::string line = record.method + " " + record.address + " ->";
  if (record.status > 0) line += " " + std::to_string(record.status);
  if (!record.failure.empty()) line += " " + record.failure;
  return line + ", " + std::to_string(record.milliseconds) + " ms";
}

std::string Documents(int count) {
  return cli::Fill(count == 1 ? _("{1} document") : _("{1} documents"), {std::to_string(count)});
}

}  // namespace

int main(int argc, char** argv) {
  OpenMessageCatalogue("tessaly-cli");
  cli::CliOptions options;
  std::string error;
  if (!cli::ParseCliOptions(CommandLineArguments(argc, argv), options, error)) return Fail(error);
  SetProxyOverride(options.proxy);
  cli::SetErrorTextInGbk(options.encoding == cli::Encoding::kGbk && !IsTerminal(stderr));
  if (options.help) {
    WriteAll(stdout, cli::UsageText());
    return 0;
  }
  if (options.version) {
    WriteAll(stdout, cli::kVersion);
    return 0;
  }
  std::vector<std::string> typed = options.addresses;
  if (options.batchFile && !cli::ReadBatchFile(*options.batchFile, typed, error))
    return Fail(error);
  if (typed.empty()) return Fail(_("no document address given"));
  if (typed.size() > 1 && options.outputFile != "-" &&
      options.outputFile.find(kTitleField) == std::string::npos)
    return Fail(_("with several addresses -o needs a name with %(title)s, such as %(title)s.txt"));
  if (!cli::InstallCookies(options, error)) return Fail(error);

  // Before any thread exists, so only the stop thread below sees them.
  HoldStopRequests();
  PrepareStandardStreams();

  // Checked before anything else happens: a different address than the one
  // typed must never be fetched.
  std::vector<Text> addresses(typed.size());
  for (std::size_t i = 0; i < typed.size(); ++i) {
    // A pasted address keeps what surrounded it: spaces, tabs, a line end.
    typed[i] = TrimAddress(typed[i]);
    const bool one = typed.size() == 1;
    const std::string number = std::to_string(i + 1);
    if (!Utf8AddressToGbk(typed[i], addresses[i]))
      return Fail(one ? _("the address is not valid UTF-8 text")
                      : cli::Fill(_("address {1} is not valid UTF-8 text"), {number}));
    if (!IsDocumentAddress(typed[i]))
      return Fail(cli::Fill(one ? _("the address \"{2}\" is not a document address")
                                : _("address {1} \"{2}\" is not a document address"),
                            {number, typed[i]}));
  }
  // One file is never replaced unasked: known before any request is made.
  if (options.outputFile != "-" && typed.size() == 1 && !options.force &&
      options.outputFile.find(kTitleField) == std::string::npos &&
      sys::IsRegularFile(options.outputFile)) {
    return Stop(
        cli::Fill(_("cannot write {1}"),
                  {options.outputFile + ": " + _("the file exists already (--force replaces it)")}),
        kOutputFailed);
  }

  // The output folder as other download tools take it: relative to the
  // current folder, and made with its parents when missing.
  {
    std::string directory = options.outputDirectory;  // -d
    if (sys::RootLength(directory) == 0) {
      const std::string cwd = sys::CurrentDirectory();
      if (cwd.empty()) {
        return Stop(cli::Fill(_("cannot read the current folder: {1}"), {std::strerror(errno)}),
                    kOutputFailed);
      }
      const bool root = cwd.size() == sys::RootLength(cwd);
      directory =
          directory.empty() ? cwd : (root ? cwd : cwd + std::string(kPathSeparator)) + directory;
    }
    if (!EnsureDirectory(FromSystemPath(directory))) {
      return Stop(
          cli::Fill(_("cannot make the output folder {1}: {2}"), {directory, std::strerror(errno)}),
          kOutputFailed);
    }
    SetProgramDirectory(FromSystemPath(directory));
  }

  // A console that cannot act on the updating line's escapes gets lines.
  const bool terminal = !options.newline && IsTerminal(stderr) && EnableTerminalControls(stderr);
  cli::ProgressPrinter progress(stderr, terminal, options.quiet);
  if (options.verbose)
    SetRequestObserver(
        [&](const RequestRecord& record) { progress.Line(DescribeRequest(record)); });

  cli::DownloadArchive archive;
  if (!options.archiveFile.empty() && !archive.Load(options.archiveFile, error)) {
    progress.Message(error);
    return kOutputFailed;
  }

  StopControl control;
  cli::StreamWriter out(stdout);
  std::thread stopThread([&] {
    const int stopStatus = WaitForStopRequest();
    if (stopStatus == 0) return;
    std::lock_guard lock(control.mutex);
    control.interrupted = true;
    control.stopStatus = stopStatus;
    // The caption says whether a job runs, as in the window.
    if (control.current) control.current->Stop();
  });
  stopThread.detach();

  int worst = 0, done = 0, failed = 0, partial = 0, stopped = 0;
  std::vector<std::string> failedAddresses;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    // In a batch each document's messages say which one they are about.
    if (typed.size() > 1)
      progress.SetPlace("[" + std::to_string(i + 1) + "/" + std::to_string(typed.size()) + "]",
                        typed[i]);
    if (archive.Contains(cli::DocIdOfAddress(typed[i]))) {
      progress.Note(
          cli::Fill(_("{1}: in the download archive, skipped"), {cli::DocIdOfAddress(typed[i])}));
      ++done;
      continue;
    }
    const std::optional<int> ran =
        RunDocument(typed[i], addresses[i], options, control, progress, out,
                    options.archiveFile.empty() ? nullptr : &archive);
    // Stopped before this one began: it does not count.
    if (!ran) {
      std::lock_guard lock(control.mutex);
      worst = control.stopStatus;
      break;
    }
    const int status = *ran;
    if (status == 0) {
      ++done;
    } else if (status == 4) {
      ++partial;
    } else if (IsStop(status)) {
      ++stopped;
    } else {
      ++failed;
      failedAddresses.push_back("[" + std::to_string(i + 1) + "/" + std::to_string(typed.size()) +
                                "] " + typed[i]);
    }
    worst = std::max(worst, status);
    if (IsStop(status)) break;
  }
  progress.SetPlace("", "");
  if (out.Error() != 0 && !control.outputLostReported) {
    progress.Message(
        cli::Fill(_("cannot write standard output: {1}"), {std::strerror(out.Error())}));
    if (!IsStop(worst)) worst = std::max(worst, kOutputFailed);
  }
  if (typed.size() > 1 || options.batchFile) {
    std::string summary =
        cli::Fill(_("{1}: {2} done, {3} failed, {4} partial"),
                  {Documents(done + failed + partial + stopped), std::to_string(done),
                   std::to_string(failed), std::to_string(partial)});
    if (stopped > 0) summary += cli::Fill(_(", {1} stopped"), {std::to_string(stopped)});
    progress.Note(summary);
    for (const std::string& address : failedAddresses)
      progress.Note(cli::Fill(_("  failed: {1}"), {address}));
  }
  if (!cli::SaveCookieJar(options, error)) {
    progress.Message(error);
    if (!IsStop(worst)) worst = std::max(worst, kOutputFailed);
  }
  // Leave without unwinding: the detached stop thread still waits for a signal.
  std::fflush(nullptr);
  std::_Exit(worst);
}
