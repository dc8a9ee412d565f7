// --save: a document's text as a file of its own.
#pragma once

#include <string>
#include <string_view>

#include "support/text.h"

namespace tessaly::cli {

// Writes `bytes` as a new file in `folder` named after the GBK title (the
// docId, then the date and time, when that cannot be a file name) plus
// ".txt", numbered "(2)", "(3)", ... past names already taken; nothing is ever
// replaced. True with the path in `saved`; false with "PATH: reason" (UTF-8)
// in `failure`.
bool SaveDocumentText(const Text& folder, const Text& title, const Text& docId,
                      std::string_view bytes, Text& saved, std::string& failure);

}  // namespace tessaly::cli
