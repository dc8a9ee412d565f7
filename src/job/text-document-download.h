// A plain-text document: its file is fetched by the segmented downloader into
// the output folder beside the program, renamed after the title and opened.
#pragma once

#include <string_view>

#include "download/download-task.h"
#include "job/job-state.h"

namespace tessaly {

// outputRoot + "/提取出的文件/".
Text TextDocumentFolder(const Text& outputRoot);

// The path the downloaded file is renamed to: its folder, the title made safe
// as a file name (it comes from the network), ".txt".
Text RenamedTextDocumentPath(const Text& downloadedPath, const Text& title);

// Downloads on `task`, polling every 100 ms (DownloadProgress), then Opening,
// the rename and the opening. A download that fails ends the polling at once:
// its reason goes to the job's result record and becomes the result text, and
// nothing is renamed or opened. A job stop aborts the download.
void DownloadTextDocument(JobContext& ctx, const Text& textDocumentAddress,
                          DownloadTaskState& task);

// The same on a task state of its own for this one download.
void DownloadTextDocument(JobContext& ctx, const Text& textDocumentAddress);

}  // namespace tessaly
