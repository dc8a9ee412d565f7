/*
 * Fetches a plain-text document with the segmented downloader into a folder under the job's output
 * root, then renames it after the job's title and opens it. The result record takes the notes and
 * failures under resultMutex whether or not a stop has begun. Events and result texts go only
 * through UnlessStopped, so after a stop nothing more is reported.
 */
#include "job/text-document-download.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "download/remote-file-name.h"
#include "download/segmented-downloader.h"
#include "job/job-gate.h"
#include "job/job-texts.h"
#include "platform/codepage.h"
#include "support/file-names.h"
#include "support/file-system.h"

namespace tessaly {

Text TextDocumentFolder(const Text& outputRoot) {
  return JoinFolderAndName(outputRoot, NameForPath(Text(texts::kTextFileRoot))) +
         Text(kPathSeparator);
}

Text RenamedTextDocumentPath(const Text& downloadedPath, const Text& title) {
  // The folder part keeps its trailing separator: "dir/x.bin" gives "dir/", and a path without a
  // separator gives an empty folder.
  const std::size_t slash = downloadedPath.rfind(kPathSeparator);
  const Text folder = slash == Text::npos ? Text() : downloadedPath.substr(0, slash + 1);
  const Text name = CleanFileName(title) + ".txt";
  // A name Windows would refuse is not made here either: the file keeps the
  // server's name.
  if (!IsUsableName(name)) return {};
  return folder + NameForPath(name);
}

void DownloadTextDocument(JobContext& ctx, const Text& textDocumentAddress,
                          DownloadTaskState& task) {
  JobState& state = ctx.state;
  const Text folder = TextDocumentFolder(OutputRoot(state));
  // A folder that cannot be made shows up as a failed download.
  if (!EnsureDirectory(folder)) {
    // Read at once, since the calls that follow may overwrite errno before NoteOutputFailure gets
    // it.
    const int error = errno;
    UnlessStopped(state, [&] {
      ReplaceResultText(ctx, DownloadFailureText(DownloadFailure::WorkFile));
      NoteOutputFailure(ctx, folder, error);
    });
    // Recorded outside UnlessStopped, so the result keeps the reason even after a stop.
    std::lock_guard lock(state.resultMutex);
    state.result.downloadFailureReason = DownloadFailureText(DownloadFailure::WorkFile);
    return;
  }

  SegmentedDownloader downloader(task);
  // The thread count and the resume flag come from the job's state.
  downloader.Configure({textDocumentAddress, folder, state.threadCount, state.resume});
  downloader.Start();

  DownloadStatus status;
  for (;;) {
    status = downloader.QueryStatus();
    if (status.phase == DownloadPhase::Done || status.phase == DownloadPhase::Failed) break;
    const bool shown = UnlessStopped(state, [&] {
      state.progressPercent = status.ProgressPercent();
      ctx.events.DownloadProgress(
          {status.BytesDone64(), status.TotalSize64(), static_cast<int>(state.progressPercent)});
    });
    // A false return from UnlessStopped means a stop has begun, so this function returns without
    // recording or reporting anything more.
    if (!shown) return;  // the downloader's destructor stops the transfer
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // Both notes are recorded before the failure check, so a failed download keeps them too.
  if (status.wholeWithoutValidator) {
    std::lock_guard lock(state.resultMutex);
    state.result.notes.emplace_back(kWholeWithoutValidatorNote);
  }
  if (!status.resumeNote.empty()) {
    std::lock_guard lock(state.resultMutex);
    state.result.notes.push_back(status.resumeNote);
  }

  if (status.phase == DownloadPhase::Failed) {
    const Text reason = DownloadFailureText(status.failure);
    // These failures are about writing the local file, so they also go to outputFailures and raise
    // OutputFailed, with the reason converted to UTF-8.
    const bool notWritten = status.failure == DownloadFailure::WorkFile ||
                            status.failure == DownloadFailure::NoSpace ||
                            status.failure == DownloadFailure::MoveFailed;
    {
      std::lock_guard lock(state.resultMutex);
      state.result.downloadFailureReason = reason;
      if (notWritten)
        state.result.outputFailures.push_back(status.filePath + ": " + GbkToUtf8(reason));
    }
    UnlessStopped(state, [&] {
      if (notWritten) ctx.events.OutputFailed({status.filePath, GbkToUtf8(reason)});
      ReplaceResultText(ctx, reason);
    });
    return;
  }

  // Worked out before taking the gate: a stop waits on the gate.
  const Text renamed = RenamedTextDocumentPath(status.filePath, state.title);
  UnlessStopped(state, [&] {
    state.progressPercent = status.ProgressPercent();
    ctx.events.Progress({JobPhase::Opening, 1, 1, static_cast<int>(state.progressPercent)});
    Text saved = status.filePath;
    Text opened = status.filePath;
    // An empty path means the title gave no usable name, so the file keeps the server's name.
    if (!renamed.empty()) {
      if (RenameToFullPath(status.filePath, renamed)) {
        saved = opened = renamed;
      } else if (FileExists(renamed)) {
        // Refused because a file of that name exists: the download keeps the
        // server's name and the older file of the title is the one opened.
        opened = renamed;
      }
    }
    {
      std::lock_guard lock(state.resultMutex);
      state.result.savedFile = saved;
      state.result.filesWritten.push_back(saved);
    }
    // Nothing is opened when neither the renamed file nor the downloaded one exists.
    if (FileExists(opened)) ctx.events.Open(opened);
  });
}

// The task state lives only for the duration of this call.
void DownloadTextDocument(JobContext& ctx, const Text& textDocumentAddress) {
  DownloadTaskState task;
  DownloadTextDocument(ctx, textDocumentAddress, task);
}

}  // namespace tessaly
