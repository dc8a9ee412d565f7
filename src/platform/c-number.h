// Numbers written the C way, whatever the user's locale says.
#pragma once

namespace tessaly {

// strtod in the "C" locale: the leading number of `text`, 0 when there is none.
double CLocaleStrtod(const char* text);

}  // namespace tessaly
