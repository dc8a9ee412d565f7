/*
 * Builds one PDF from the page pictures saved earlier and puts it on disk through a work file, so
 * only a fully written file ever reaches its target. Pictures are numbered from 1 in
 * state.pictureFiles order. Every picture left out is recorded in the result and also added to the
 * result text. The PDF's bytes are gathered into large pieces and written at growing offsets.
 */
#include "job/picture-pdf-writing.h"

#include <cerrno>
#include <mutex>

#include "download/work-file.h"
#include "job/image-files.h"
#include "job/job-gate.h"
#include "job/job-texts.h"
#include "pdf/picture-pdf.h"
#include "platform/codepage.h"
#include "support/file-names.h"
#include "support/time-format.h"

namespace tessaly {

namespace {

// qpdf writes in pieces of a few bytes; the file gets them in large ones.
constexpr std::size_t kWriteChunk = 1 << 18;

// Each left-out picture's number is wrapped in the open and close texts, and the numbers are
// joined by the list separator; an empty list gives an empty text.
Text PictureList(const std::vector<PictureLeftOut>& leftOut) {
  Text list;
  for (const PictureLeftOut& picture : leftOut) {
    if (!list.empty()) list += texts::kListSeparator;
    list += Text(texts::kPictureOpen) + IntegerToText(picture.number) + Text(texts::kPictureClose);
  }
  return list;
}

}  // namespace

Text DefaultPdfPath(const Text& programDirectory, const Text& title, const Text& docId,
                    const Text& timeName) {
  const Text beside = ImageRootFolder(programDirectory) + Text(kPathSeparator);
  Text name = timeName;
  // The title is tried first, then the docId; the time name is used, unchecked, only when neither
  // is usable.
  for (const Text& candidate : {title, docId}) {
    if (IsUsableName(candidate)) {
      name = candidate;
      break;
    }
  }
  return beside + FitNameForPath(NameForPath(name) + ".pdf", kWorkNameRoom);
}

void WritePicturePdf(JobContext& ctx) {
  JobState& state = ctx.state;
  Text folder;
  {
    std::lock_guard lock(state.resultMutex);
    folder = state.result.imageFolder;
  }
  if (folder.empty() || JobStopped(state)) return;

  PicturePdf pdf(GbkToUtf8(state.title));
  for (std::size_t i = 0; i < state.pictureFiles.size(); ++i) {
    const auto number = static_cast<std::int64_t>(i + 1);
    // The number is the picture's 1-based position, so an unsaved picture still takes its number
    // and the later pictures keep theirs.
    if (state.pictureFiles[i].empty())
      pdf.LeaveOut(number, "not saved");
    else
      pdf.Add(number, ToSystemPath(state.pictureFiles[i]));
  }
  std::vector<PictureLeftOut> leftOut;
  for (const PdfLeftOut& picture : pdf.LeftOut())
    leftOut.push_back({picture.number, picture.reason});
  {
    std::lock_guard lock(state.resultMutex);
    state.result.picturesLeftOut = leftOut;
  }
  if (!leftOut.empty()) {
    UnlessStopped(state, [&] {
      AppendResultText(ctx, "\r\n" + Text(texts::kPdfLeftOut) + PictureList(leftOut));
    });
  }
  if (pdf.PageCount() == 0) return;

  const Text target = state.pdfPath.empty()
                          ? DefaultPdfPath(OutputRoot(state), state.title, state.docId,
                                           FormatTime(std::nullopt, 3, 0))
                          : state.pdfPath;
  WorkFile work;
  // errno is cleared so that a value left by earlier calls is not reported; EIO is used when the
  // failure set none.
  errno = 0;
  if (work.Create(target, 0) != WorkFileError::None) {
    const int error = errno != 0 ? errno : EIO;
    UnlessStopped(state, [&] { NoteOutputFailure(ctx, target, error); });
    return;
  }
  std::int64_t offset = 0;
  std::string pending;
  int writeError = 0;
  auto flush = [&] {
    if (pending.empty()) return true;
    errno = 0;
    if (!work.WriteAt(offset, pending)) {
      writeError = errno != 0 ? errno : EIO;
      return false;
    }
    offset += static_cast<std::int64_t>(pending.size());
    pending.clear();
    return true;
  };
  std::string failure;
  const bool written = pdf.Write(
      [&](std::string_view bytes) {
        pending += bytes;
        // Below kWriteChunk (256 KiB) the bytes only gather. At or past it they are written, and a
        // failed write returns false to pdf.Write.
        return pending.size() < kWriteChunk || flush();
      },
      [&state] { return JobStopped(state); }, failure);
  Text placed;
  // The last flush writes whatever stayed under kWriteChunk, and it is skipped when pdf.Write
  // already failed.
  if (!written || !flush() || !work.MoveIntoPlace(target, placed)) {
    const int error = writeError != 0 ? writeError : (errno != 0 ? errno : EIO);
    work.Discard();
    // The PDF's own failure text is noted only when neither a write error nor a stop caused the
    // failure.
    if (!written && writeError == 0 && !JobStopped(state)) {
      std::lock_guard lock(state.resultMutex);
      state.result.notes.push_back("no PDF: " + failure);
    }
    UnlessStopped(state, [&] { NoteOutputFailure(ctx, target, error); });
    return;
  }
  std::lock_guard lock(state.resultMutex);
  // placed is recorded rather than target, because MoveIntoPlace reports where the file actually
  // went.
  state.result.pdfFile = placed;
  state.result.filesWritten.push_back(placed);
}

}  // namespace tessaly
