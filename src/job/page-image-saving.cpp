#include "job/page-image-saving.h"

#include <cerrno>
#include <mutex>

#include "job/image-files.h"
#include "job/job-gate.h"
#include "support/file-system.h"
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
    folder = ImageFolderFor(programDirectory, state.title, timeName);
    const Text timeFolder =
        ImageRootFolder(programDirectory) + Text(kPathSeparator) + NameForPath(timeName);
    folderReady = EnsureDirectory(folder);
    if (!folderReady && !state.title.empty() && folder != timeFolder) {
      folder = timeFolder;
      folderReady = EnsureDirectory(folder);
    }
    if (!folderReady) NoteOutputFailure(ctx, folder, errno);
  });
  if (!ready || !folderReady) return;

  std::int64_t n = 1;
  bool writable = true;
  for (std::int64_t l = 1; l <= count && writable; ++l) {
    const Picture picture = pictures.Take(static_cast<std::size_t>(l - 1));
    while (FileExists(ImagePath(folder, n))) ++n;
    // A picture that did not arrive is not saved as an empty file; its number
    // stays unused so the others keep the numbers of their places.
    const bool fetched = picture.fetched;
    bool saved = UnlessStopped(state, [&] {
      if (fetched) {
        bool taken = false;
        bool written = false;
        // Something that appeared at n since the look above keeps its number too.
        while (!(written = WriteNewFile(ImagePath(folder, n), picture.bytes, taken)) && taken) ++n;
        if (!written) {
          // A full or read-only disk would refuse every later picture too.
          NoteOutputFailure(ctx, ImagePath(folder, n), errno);
          writable = false;
          return;
        }
        {
          std::lock_guard lock(state.resultMutex);
          state.result.filesWritten.push_back(ImagePath(folder, n));
        }
        ctx.events.PictureSaved({n, ImagePath(folder, n)});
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
    {
      std::lock_guard lock(state.resultMutex);
      state.result.imageFolder = folder;
    }
    if (DirectoryExists(folder)) ctx.events.Open(folder);
  });
}

}  // namespace tessaly
