#include <cstdlib>

#include "platform/c-number.h"

namespace tessaly {

// MinGW's own strtod reads what glibc's does (hex digits, inf, nan), where the
// system library's does not; the program never changes LC_NUMERIC.
double CLocaleStrtod(const char* text) { return __mingw_strtod(text, nullptr); }

}  // namespace tessaly
