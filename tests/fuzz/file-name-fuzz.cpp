// The names a download is saved under, from untrusted bytes: models for the
// decoding and the address and header pieces, and the promises of the cleaned
// name. Every call has to end quickly, whatever the bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "download/remote-file-name.h"
#include "fuzz-check.h"

namespace {

using tessaly::Text;
using tessaly::fuzz::Chars;
using tessaly::fuzz::CharStarts;
using tessaly::fuzz::Escaped;

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
      const char c = static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
      if (c != '\0') out += c;
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool IsValidGbk(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x81) continue;
    if (c == 0xFF || i + 1 >= text.size()) return false;
    const auto t = static_cast<unsigned char>(text[++i]);
    if (t < 0x40 || t == 0x7F || t == 0xFF) return false;
  }
  return true;
}

Text ModelLastSegment(std::string_view address) {
  std::vector<Text> pieces(1);
  for (const std::string& c : Chars(address)) {
    if (c == "/") {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  if (pieces.back().empty()) pieces.pop_back();
  if (pieces.empty() || pieces.back().find('.') == Text::npos) return "";
  return pieces.back();
}

Text ModelDisposition(std::string_view header) {
  const std::string marker = "filename=\"";
  const std::vector<std::size_t> starts = CharStarts(header);
  for (const std::size_t i : starts) {
    if (header.substr(i, marker.size()) != marker) continue;
    const std::size_t from = i + marker.size();
    for (const std::size_t j : starts) {
      if (j >= from && header[j] == '"') return Text(header.substr(from, j - from));
    }
    return "";
  }
  return "";
}

// Bytes below 0x40 and 0x7F never trail a GBK character, so each of them comes
// back as itself when the name is converted for the file system: none may be
// a refused one. A backslash or "|" may be a trailing byte; as a character of
// its own it is refused too.
void CheckCleanName(std::string_view input, const Text& name) {
  const auto fail = [&](const char* why) {
    std::fprintf(stderr, "cleaned name [%s] of [%s]: %s\n", Escaped(name).c_str(),
                 Escaped(input).c_str(), why);
    std::abort();
  };
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) fail("control byte");
    if (std::string_view("/:*\"<>").find(c) != std::string_view::npos) fail("refused byte");
  }
  for (const std::string& c : Chars(name)) {
    if (c == "\\" || c == "|") fail("refused character");
  }
  if (name == "." || name == "..") fail("not a name");
  if (name.find("..") != Text::npos) fail("\"..\" left");
  if (name.size() > input.size()) fail("longer than the input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string first = in.ConsumeRandomLengthString(256);
  const std::string second = in.ConsumeRemainingBytesAsString();

  // ASCII that decodes to ASCII stays as decoded; anything else becomes GBK.
  const Text decoded = tessaly::DecodeFileName(first);
  const std::string bytes = PercentDecoded(first);
  bool ascii = true;
  for (const char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) FUZZ_CHECK_TEXT(decoded, bytes);
  FUZZ_CHECK(IsValidGbk(decoded));

  FUZZ_CHECK_TEXT(tessaly::LastPathSegment(first), ModelLastSegment(first));
  FUZZ_CHECK_TEXT(tessaly::DispositionFileName(first), ModelDisposition(first));

  for (const std::string& raw : {first, second}) {
    const Text cleaned = tessaly::CleanFileName(raw);
    CheckCleanName(raw, cleaned);
    // Already clean: nothing more to change.
    FUZZ_CHECK_TEXT(tessaly::CleanFileName(cleaned), cleaned);
  }

  const Text fromAddress = tessaly::AddressFileName(second);
  CheckCleanName(second, fromAddress);
  FUZZ_CHECK(fromAddress.find('?') == Text::npos);
  FUZZ_CHECK(IsValidGbk(fromAddress));
  return 0;
}
