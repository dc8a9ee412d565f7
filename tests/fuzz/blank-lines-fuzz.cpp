// DeleteBlankLines' scan against the regular expression it stands for.
#include <cstdint>
#include <string>

#include "../pagetext/blank-lines-model.h"
#include "fuzz-check.h"
#include "pagetext/text-cleanup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tessaly::Text text(reinterpret_cast<const char*>(data), size);
  const tessaly::Text scanned = tessaly::DeleteBlankLines(text);
  // The scan must give exactly what the regular-expression model gives, and since it only removes
  // blank lines its result can never be longer than its input.
  FUZZ_CHECK_TEXT(scanned, tessaly::DeleteBlankLinesByRegex(text));
  FUZZ_CHECK(scanned.size() <= text.size());
  return 0;
}
