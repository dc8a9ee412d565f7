// Saving the page pictures of a paged document as numbered PNG files in a
// folder named after the document, then opening that folder.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "job/job-state.h"

namespace tessaly {

// The pictures of a paged document, sized and then fetched ahead on threads of
// their own, so that a slow link is waited on while the page text is being
// extracted rather than after it. Made on the job thread (its stop ends them).
class PagePictures {
 public:
  struct Picture {
    bool fetched = false;
    Bytes bytes;
  };

  // Asks for the sizes of `candidates` (KeepLargePictures) on up to `threads`
  // threads, then fetches the kept ones on as many, at most `threads` beyond
  // the one last taken, so memory stays bounded however slow one of them is.
  PagePictures(TextList candidates, int threads, std::function<bool()> stopping);
  ~PagePictures();
  PagePictures(const PagePictures&) = delete;
  PagePictures& operator=(const PagePictures&) = delete;

  // The kept addresses in list order, once every size has been asked for (or a
  // stop ended the asking).
  TextList Kept();
  // Kept picture `index` (0-based), once it has been fetched or has failed;
  // called for 0, 1, 2, ... in turn.
  Picture Take(std::size_t index);

 private:
  class Pipeline;
  std::unique_ptr<Pipeline> pipeline_;
};

// On the job thread, after the page text has been joined, for the pictures of
// state.ImageAddressList (pictures.Kept()). Files go into the program's folder
// + "/提取到的图片/" + title; an empty title means that folder itself, and a
// title that cannot be one folder name (a separator, "..", a character the file
// system refuses) means a folder named by date and time.
void SavePageImages(JobContext& ctx, PagePictures& pictures);

// The program's folder + "/提取到的图片".
Text ImageRootFolder(const Text& programDirectory);

// The folder the images of a document with this title go to, without a
// trailing separator. `timeName` names the fallback folder.
Text ImageFolderFor(const Text& programDirectory, const Text& title, const Text& timeName);

// Writes `bytes` as a new file, never replacing or following anything already
// at that path. False when the path exists or the file cannot be written.
bool WriteNewFile(const Text& path, std::string_view bytes, bool& pathTaken);

}  // namespace tessaly
