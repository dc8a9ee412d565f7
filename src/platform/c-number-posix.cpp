/*
 * Converts text to a double in the "C" locale on POSIX, using one C locale object made on first
 * use.
 */
#include <locale.h>

#include <cstdlib>

#include "platform/c-number.h"

namespace tessaly {

namespace {

locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

}  // namespace

double CLocaleStrtod(const char* text) {
  const locale_t c = CLocale();
  // If newlocale failed, falls back to atof, which follows the current locale.
  if (c == static_cast<locale_t>(nullptr)) return std::atof(text);
  return strtod_l(text, nullptr, c);
}

}  // namespace tessaly
