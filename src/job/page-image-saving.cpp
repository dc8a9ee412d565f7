#include "job/page-image-saving.h"

#include <cerrno>
#include <mutex>

#include "job/image-files.h"
#include "job/job-gate.h"
#include "job/job-texts.h"
#include "support/file-names.h"
#include "support/file-system.h"
#include "support/progress-math.h"
#include "support/time-format.h"

namespace tessaly {

using Picture = PagePictures::Picture;

void SavePageImages(JobContext& ctx, PagePictures& pictures) {
  JobState& state = ctx.state;
  const std::int64_t count = static_cast<std::int64_t>(state.ImageAddressList.size());

  Text folder;
  bool folderReady = false;
  bool ready = UnlessStopped(state, [&] {
    state.progressPercent = 0;
    ctx.events.Progress({JobPhase::Pictures, 0, count, 0});
    const Text programDirectory = OutputRoot(state);
    const Text timeName = FormatTime(std::nullopt, 3, 0);
    const Text root = ImageRootFolder(programDirectory);
    folder = ImageFolderFor(programDirectory, state.title, timeName);
    const Text timeFolder = root + Text(kPathSeparator) + NameForPath(timeName);
    // The root is taken as it is, like any folder above it; the document's
    // own folder must be a real one of ours, or whoever planted a link there
    // gets the pictures and the opener.
    int error = 0;
    if (folder == root) {
      errno = 0;
      if (!EnsureDirectory(folder)) error = errno != 0 ? errno : EIO;
    } else {
      error = MakePictureFolder(folder);
    }
    if (error != 0 && folder != root && folder != timeFolder) {
      if (error == ELOOP || error == ENOTDIR || error == EPERM)
        ctx.events.FolderRefused({folder, PictureFolderRefusal(error)});
      folder = timeFolder;
      error = MakePictureFolder(folder);
    }
    folderReady = error == 0;
    if (!folderReady) NoteOutputFailure(ctx, folder, error);
  });
  if (!ready || !folderReady) return;

  state.pictureFiles.assign(static_cast<std::size_t>(count), Text());
  std::int64_t n = 1;
  std::int64_t written = 0;
  std::int32_t unwritten = 0;
  for (std::int64_t l = 1; l <= count; ++l) {
    const Picture picture = pictures.Take(static_cast<std::size_t>(l - 1));
    while (FileExists(ImagePath(folder, n))) ++n;
    // A picture that did not arrive is not saved as an empty file; its number
    // stays unused so the others keep the numbers of their places.
    const bool fetched = picture.fetched;
    bool saved = UnlessStopped(state, [&] {
      if (fetched) {
        bool taken = false;
        bool done = false;
        // Something that appeared at n since the look above keeps its number too.
        while (!(done = WriteNewFile(ImagePath(folder, n), picture.bytes, taken)) && taken) ++n;
        const int error = errno;
        if (done) {
          ++written;
          state.pictureFiles[static_cast<std::size_t>(l - 1)] = ImagePath(folder, n);
          {
            std::lock_guard lock(state.resultMutex);
            state.result.filesWritten.push_back(ImagePath(folder, n));
          }
          ctx.events.PictureSaved({n, ImagePath(folder, n)});
        } else if (++unwritten == 1) {
          // A full disk refuses the rest in the same words: once is enough,
          // the others are counted. A later one may still fit (a smaller
          // picture, space freed), so the loop goes on and the number is spent.
          NoteOutputFailure(ctx, ImagePath(folder, n), error);
        }
      } else {
        std::lock_guard lock(state.resultMutex);
        ++state.result.failedImages;
      }
      const std::int32_t p = PercentOf(l, count);
      state.progressPercent = p;
      ctx.events.Progress({JobPhase::Pictures, l, count, p});
    });
    if (!saved) return;
    ++n;
  }

  UnlessStopped(state, [&] {
    if (unwritten > 1) {
      {
        std::lock_guard lock(state.resultMutex);
        state.result.furtherOutputFailures += unwritten - 1;
      }
      AppendResultText(ctx, "\r\n" + Text(texts::kCannotSave) + Text(texts::kMoreNotSavedOpen) +
                                IntegerToText(unwritten - 1) + Text(texts::kMoreNotSavedClose));
    }
    {
      std::lock_guard lock(state.resultMutex);
      state.result.imageFolder = folder;
    }
    // A folder left empty because nothing could be written is not worth a look.
    if (DirectoryExists(folder) && (written > 0 || unwritten == 0)) ctx.events.Open(folder);
  });
}

}  // namespace tessaly
