// The saved page pictures as one PDF beside their folder.
#pragma once

#include "job/job-state.h"

namespace tessaly {

// On the job thread, after SavePageImages, for the files it wrote
// (state.pictureFiles). The PDF goes to state.pdfPath, or else into
// 提取到的图片, beside the title's folder (with the pictures when they went into
// 提取到的图片 itself), named after the title (the docId, or the date and time,
// when the title cannot be a name); never over a file: "<name> (2).pdf", ... It is
// written into a work file first, so a stop or a failure leaves no part of
// one. Pictures the PDF cannot take as they are are left out and named after
// the text.
void WritePicturePdf(JobContext& ctx);

// The PDF's path when none is given: in the program folder's 提取到的图片.
Text DefaultPdfPath(const Text& programDirectory, const Text& title, const Text& docId,
                    const Text& timeName);

}  // namespace tessaly
