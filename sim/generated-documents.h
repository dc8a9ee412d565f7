// Documents made up for tests and the demo, and the bundled sample, each with
// the text the system should make of it.
#pragma once

#include <string>
#include <vector>

#include "sim-document.h"

namespace tessaly::sim {

// The text of a generated document: page p has 3 + p % 4 lines. Lines are GBK,
// built from the document id, the page and the line number, so two documents
// or two pages never read alike. The lines of odd pages end by a paragraph
// style, those of even pages by a trailing space and a vertical gap; that space
// is part of the line.
std::vector<std::string> GeneratedPageLines(const std::string& id, int page);
// The page file that the system should make of the page: each line, trimmed of
// its ASCII spaces when trimLines, followed by CR LF. Blank-line deletion does
// not change it (generated pages have no blank line).
std::string GeneratedPageFile(const std::string& id, int page, bool trimLines);
// The whole result text: every page file in page order.
std::string GeneratedDocumentText(const std::string& id, int pageCount, bool trimLines);
// A document of that many pages (any count); each line becomes several items.
SimDocument GeneratedDocument(const std::string& id, int pageCount);
// A page whose lines are laid out the same way as a generated page's.
SimPage PageFromLines(const std::vector<std::string>& lines, bool endByStyle);
// Lines of `itemCount` items in all, for timing one large page.
SimPage LargePage(int itemCount);

// The bundled sample: a document read from a UTF-8 file (see sim/data).
// False when the file cannot be read or holds no page.
bool LoadSampleDocument(const std::string& path, SimDocument& document);
// The text the system should extract from a sample file with the default
// options (blank lines deleted, lines not trimmed), GBK.
std::string SampleDocumentText(const std::string& path);
// sim/data/sample-essay.txt of this source tree.
std::string DefaultSamplePath();

}  // namespace tessaly::sim
