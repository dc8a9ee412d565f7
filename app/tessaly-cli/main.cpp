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

#include "cli-archive.h"
#include "cli-json.h"
#include "cli-listener.h"
#include "cli-options.h"
#include "cli-progress.h"
#include "cli-save.h"
#include "job/job-texts.h"
#include "job/job.h"
#include "model/job-presenter.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/system-files.h"
#include "support/file-system.h"
#include "support/leftovers.h"
#include "support/program-directory.h"
#include "web/request-log.h"
#include "web/web-settings.h"

namespace {

using namespace tessaly;

constexpr int kStopped = 130;

int Fail(const std::string& message) {
  std::fprintf(stderr, "tessaly-cli: %s\nTry 'tessaly-cli --help'.\n", message.c_str());
  return 2;
}

void WriteAll(std::FILE* out, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fflush(out);
}

// Shared with the thread that waits for Ctrl+C.
struct StopControl {
  std::mutex mutex;
  bool interrupted = false;
  Job* current = nullptr;  // the job that a stop ends
};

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

// One job, then what it leaves written out; its exit status, or nothing when a
// stop came before the job began.
std::optional<int> RunDocument(const std::string& typed, const Text& address,
                               const cli::CliOptions& options, StopControl& control,
                               cli::ProgressPrinter& progress, cli::StreamWriter& out,
                               cli::DownloadArchive* archive) {
  const bool gbk = options.encoding == cli::Encoding::kGbk;
  auto convert = [gbk](const Text& text) { return gbk ? text : GbkToUtf8(text); };
  // The text goes out page by page as it comes, unless it goes elsewhere.
  const bool streamed = !options.save && !options.dumpJson;
  cli::DocumentListener listener(
      progress, streamed ? &out : nullptr, convert,
      // Under the stop's own lock, so a box can never follow Ctrl+C.
      [&](const Text& text, const Text& title) {
        std::lock_guard lock(control.mutex);
        if (!control.interrupted) progress.MessageBox(text, title);
      },
      [open = options.open](const Text& path) {
        if (open) OpenWithDesktop(path);
      });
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
  if (streamed) out.Write(convert(listener.Rest()));
  out.Flush();

  const std::vector<std::int32_t>& failedPages = outcome.failedPages;
  std::vector<std::string>& outputFailures = outcome.filesNotWritten;
  for (const Text& line : FailedPageLines(failedPages, outcome.unfetchedPages))
    std::fprintf(stderr, "%s\n", GbkToUtf8(line).c_str());
  if (!outcome.unfetchedPages.Empty())
    std::fprintf(stderr,
                 "tessaly-cli: the document has %lld pages; only the first %lld are fetched\n",
                 static_cast<long long>(outcome.unfetchedPages.last),
                 static_cast<long long>(outcome.unfetchedPages.first - 1));
  for (const std::string& note : outcome.notes)
    std::fprintf(stderr, "tessaly-cli: %s\n", note.c_str());
  if (!outcome.downloadFailure.empty())
    std::fprintf(stderr, "%s\n", GbkToUtf8(outcome.downloadFailure).c_str());
  if (!interrupted && outcome.kind == ProbeKind::Failed && !outcome.reason.empty())
    std::fprintf(stderr, "tessaly-cli: %s\n", outcome.reason.c_str());
  if (outcome.failedPictures > 0)
    std::fprintf(stderr, "tessaly-cli: %d picture(s) could not be fetched\n",
                 static_cast<int>(outcome.failedPictures));

  // Only a document that was read has a text of its own to keep.
  Text textFile;
  if (options.save &&
      (outcome.kind == ProbeKind::PagedDocument || outcome.kind == ProbeKind::SlideDocument)) {
    std::string failure;
    if (!cli::SaveDocumentText(ProgramDirectory(), outcome.title, outcome.docId,
                               convert(outcome.text), textFile, failure))
      outputFailures.push_back(failure);
  }

  // Where to look, for a user of --no-open.
  if (!outcome.pictureFolder.empty())
    std::fprintf(stderr, "tessaly-cli: images saved in %s\n", outcome.pictureFolder.c_str());
  if (!outcome.savedFile.empty())
    std::fprintf(stderr, "tessaly-cli: saved %s\n", outcome.savedFile.c_str());
  if (!textFile.empty()) std::fprintf(stderr, "tessaly-cli: saved %s\n", textFile.c_str());
  for (const PictureLeftOut& picture : outcome.picturesLeftOut)
    std::fprintf(stderr, "tessaly-cli: picture %lld left out of the PDF: %s\n",
                 static_cast<long long>(picture.number), picture.reason.c_str());
  if (!outcome.pdfFile.empty())
    std::fprintf(stderr, "tessaly-cli: PDF saved as %s\n", outcome.pdfFile.c_str());
  for (const std::string& failure : outputFailures)
    std::fprintf(stderr, "tessaly-cli: cannot write %s\n", failure.c_str());
  if (outcome.furtherFilesNotWritten > 0)
    std::fprintf(stderr, "tessaly-cli: cannot write %d more file(s)\n",
                 static_cast<int>(outcome.furtherFilesNotWritten));
  std::fflush(stderr);

  int status = 0;
  if (interrupted) {
    status = kStopped;
  } else if (!outputFailures.empty()) {
    status = 5;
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
    std::fprintf(stderr, "tessaly-cli: cannot write %s\n", archiveFailure.c_str());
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
  return std::to_string(count) + (count == 1 ? " document" : " documents");
}

}  // namespace

int main(int argc, char** argv) {
  cli::CliOptions options;
  std::string error;
  if (!cli::ParseCliOptions(CommandLineArguments(argc, argv), options, error)) return Fail(error);
  SetProxyOverride(options.proxy);
  if (options.help) {
    WriteAll(stdout, cli::kUsage);
    return 0;
  }
  if (options.version) {
    WriteAll(stdout, cli::kVersion);
    return 0;
  }
  std::vector<std::string> typed = options.addresses;
  if (options.batchFile && !cli::ReadBatchFile(*options.batchFile, typed, error))
    return Fail(error);
  if (typed.empty()) return Fail("no document address given");

  // Before any thread exists, so only the stop thread below sees them.
  HoldStopRequests();
  PrepareStandardStreams();

  // Checked before anything else happens: a different address than the one
  // typed must never be fetched.
  std::vector<Text> addresses(typed.size());
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (!Utf8AddressToGbk(typed[i], addresses[i])) {
      return Fail(typed.size() == 1
                      ? "the address is not valid UTF-8 text"
                      : "address " + std::to_string(i + 1) + " is not valid UTF-8 text");
    }
  }

  // The output folder as other download tools take it: relative to the
  // current folder, and made with its parents when missing.
  {
    std::string directory = options.outputDirectory;
    if (sys::RootLength(directory) == 0) {
      const std::string cwd = sys::CurrentDirectory();
      if (cwd.empty()) {
        std::fprintf(stderr, "tessaly-cli: cannot read the current folder: %s\n",
                     std::strerror(errno));
        return 5;
      }
      const bool root = cwd.size() == sys::RootLength(cwd);
      directory =
          directory.empty() ? cwd : (root ? cwd : cwd + std::string(kPathSeparator)) + directory;
    }
    if (!EnsureDirectory(FromSystemPath(directory))) {
      std::fprintf(stderr, "tessaly-cli: cannot make the output folder %s: %s\n", directory.c_str(),
                   std::strerror(errno));
      return 5;
    }
    SetProgramDirectory(FromSystemPath(directory));
  }

  const bool terminal = !options.newline && IsTerminal(stderr);
  cli::ProgressPrinter progress(stderr, terminal, options.quiet);
  if (options.verbose)
    SetRequestObserver(
        [&](const RequestRecord& record) { progress.Note(DescribeRequest(record)); });

  cli::DownloadArchive archive;
  if (!options.archiveFile.empty() && !archive.Load(options.archiveFile, error)) {
    std::fprintf(stderr, "tessaly-cli: %s\n", error.c_str());
    return 5;
  }

  StopControl control;
  cli::StreamWriter out(stdout);
  std::thread stopThread([&] {
    if (!WaitForStopRequest()) return;
    std::lock_guard lock(control.mutex);
    control.interrupted = true;
    // The caption says whether a job runs, as in the window.
    if (control.current) control.current->Stop();
  });
  stopThread.detach();

  int worst = 0, done = 0, failed = 0, partial = 0, stopped = 0;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (archive.Contains(cli::DocIdOfAddress(typed[i]))) {
      progress.Note(cli::DocIdOfAddress(typed[i]) + ": in the download archive, skipped");
      ++done;
      continue;
    }
    const std::optional<int> ran =
        RunDocument(typed[i], addresses[i], options, control, progress, out,
                    options.archiveFile.empty() ? nullptr : &archive);
    // Stopped before this one began: it does not count.
    if (!ran) {
      worst = kStopped;
      break;
    }
    const int status = *ran;
    if (status == 0) {
      ++done;
    } else if (status == 4) {
      ++partial;
    } else if (status == kStopped) {
      ++stopped;
    } else {
      ++failed;
    }
    worst = std::max(worst, status);
    if (status == kStopped) break;
  }
  if (typed.size() > 1 || options.batchFile) {
    std::string summary = Documents(done + failed + partial + stopped) + ": " +
                          std::to_string(done) + " done, " + std::to_string(failed) + " failed, " +
                          std::to_string(partial) + " partial";
    if (stopped > 0) summary += ", " + std::to_string(stopped) + " stopped";
    progress.Note(summary);
  }
  // Leave without unwinding: the detached stop thread still waits for a signal.
  std::fflush(nullptr);
  std::_Exit(worst);
}
