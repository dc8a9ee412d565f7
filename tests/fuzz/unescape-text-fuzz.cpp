// UnescapeText: its quick paths must give what the plain sequence of steps
// gives (the steps the unescape tests hold it to), and the result never grows.
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz-check.h"
#include "pagetext/unescape-text.h"

namespace {

tessaly::Text StepByStep(const tessaly::Text& text) {
  using tessaly::ReplaceText;
  const tessaly::Text quote = "\xA1\xAF";  // ’
  tessaly::Text prepared = ReplaceText(text, "\r\n", "{$}");
  if (!prepared.empty() && prepared.front() == '\r') prepared.erase(0, 1);
  if (tessaly::FindText(prepared, "\\u") != 0) prepared = ReplaceText(prepared, "\\u", "%u");
  prepared = ReplaceText(prepared, "'", quote);
  std::optional<tessaly::Text> result = tessaly::EvaluateEscapedLiteral(prepared);
  if (!result.has_value() || result->empty()) result = tessaly::BuiltInUnescape(prepared);
  return ReplaceText(ReplaceText(*result, quote, "'"), "{$}", "\r\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tessaly::Text item(reinterpret_cast<const char*>(data), size);
  const tessaly::Text decoded = tessaly::UnescapeText(item);
  FUZZ_CHECK_TEXT(decoded, StepByStep(item));
  // Every escape, placeholder and character comes out no longer than it went in.
  FUZZ_CHECK(decoded.size() <= item.size());
  if (item.find('\0') == tessaly::Text::npos) FUZZ_CHECK(decoded.find('\0') == tessaly::Text::npos);
  // The second call takes the GBK forms from the cache the first one filled.
  FUZZ_CHECK_TEXT(tessaly::UnescapeText(item), decoded);
  return 0;
}
