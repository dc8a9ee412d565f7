// Text a server chose (titles, document types, file names, reasons) on its way
// to a terminal or a log.
#pragma once

#include <string>
#include <string_view>

namespace tessaly::cli {

// `text` with every control character shown escaped instead of sent: C0
// controls and DEL as \xNN (\n, \r, \t, \e, \a by name), C1 controls and the
// line and paragraph separators as \uNNNN, and a byte outside UTF-8 that an
// 8-bit terminal takes for a C1 control (0x80-0x9F) as \xNN. Everything else,
// Chinese and a path's bytes in another encoding included, passes unchanged.
std::string TerminalSafe(std::string_view text);

}  // namespace tessaly::cli
