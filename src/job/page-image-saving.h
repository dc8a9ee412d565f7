// Saving the page pictures of a paged document as numbered PNG files in a
// folder named after the document, then opening that folder.
#pragma once

#include "job/job-state.h"
#include "job/page-pictures.h"

namespace tessaly {

// On the job thread, after the page text has been joined, for the pictures of
// state.ImageAddressList (pictures.Kept()). Files go into the program's folder
// + "/提取到的图片/" + title; an empty title means that folder itself, and a
// title that cannot be one folder name (a separator, "..", a character the file
// system refuses) means a folder named by date and time.
void SavePageImages(JobContext& ctx, PagePictures& pictures);

}  // namespace tessaly
