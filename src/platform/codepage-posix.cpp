/*
 * Converts between GBK (iconv's CP936) and UTF-8 or native-order UTF-16 through iconv descriptors
 * kept per thread. Each public function picks one of four thread_local Converters and runs its
 * input through Converter::Run. It passes the replacement to write and a function that measures
 * how far a failing unit reaches, so one bad unit costs one replacement. UTF-16 goes through iconv
 * as raw bytes and is rebuilt into char16_t afterwards.
 */
#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/codepage-units.h"
#include "platform/codepage.h"

namespace tessaly {

using codepage::GbkCharLength;
using codepage::Utf8SequenceLength;

namespace {

// Native byte order, so char16_t memory can be handed to iconv and read back without swapping.
constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// One iconv descriptor per thread and direction: opening one costs more than
// converting a short text.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `in`; at every unit that does not convert, `skip` says how many
  // input bytes to pass over and `replacement` is appended instead.
  template <typename SkipFn>
  std::string Run(std::string_view in, std::string_view replacement, SkipFn skip) {
    std::string out;
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return out;
    // Resets the shift state, because a thread reuses the same descriptor across calls.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // A first guess at the output size; E2BIG below doubles it as often as needed.
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    while (srcLeft > 0) {
      const std::size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      // Anything other than -1 means the whole input converted.
      if (r != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) {
        const std::size_t used = out.size() - dstLeft;
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dstLeft = out.size() - used;
        continue;
      }
      // EILSEQ or EINVAL (cut off at the end): replace and move on.
      const std::size_t used = out.size() - dstLeft;
      // Makes room for the replacement before it is copied in raw.
      if (dstLeft < replacement.size() + 8) {
        out.resize(out.size() * 2 + replacement.size());
        dst = out.data() + used;
        dstLeft = out.size() - used;
      }
      std::memcpy(dst, replacement.data(), replacement.size());
      dst += replacement.size();
      dstLeft -= replacement.size();
      std::size_t n = skip(std::string_view(src, srcLeft));
      // A measure of zero or one past the end still advances one byte, so the loop cannot stall;
      // srcLeft is never 0 here.
      if (n == 0 || n > srcLeft) n = srcLeft < 1 ? srcLeft : 1;
      src += n;
      srcLeft -= n;
      // Clears state left by the failed unit before converting on.
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(out.size() - dstLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

Converter& GbkToUtf8Converter() {
  thread_local Converter c("UTF-8", "CP936");
  return c;
}
Converter& Utf8ToGbkConverter() {
  thread_local Converter c("CP936", "UTF-8");
  return c;
}
Converter& GbkToUtf16Converter() {
  thread_local Converter c(kUtf16, "CP936");
  return c;
}
Converter& Utf16ToGbkConverter() {
  thread_local Converter c("CP936", kUtf16);
  return c;
}

// Four bytes for a high-low surrogate pair read in native order, else one two-byte unit; a
// trailing odd byte is a unit by itself.
std::size_t Utf16UnitLength(std::string_view s) {
  if (s.size() >= 4) {
    char16_t a = 0;
    char16_t b = 0;
    std::memcpy(&a, s.data(), 2);
    std::memcpy(&b, s.data() + 2, 2);
    if (a >= 0xD800 && a <= 0xDBFF && b >= 0xDC00 && b <= 0xDFFF) return 4;
  }
  return s.size() >= 2 ? 2 : s.size();
}

// An odd trailing byte is dropped.
std::u16string BytesToU16(const std::string& bytes) {
  std::u16string out(bytes.size() / 2, u'\0');
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  return GbkToUtf8Converter().Run(gbk, "\xEF\xBF\xBD", GbkCharLength);
}

std::u16string GbkToUtf16(std::string_view gbk) {
  const char16_t fffd = 0xFFFD;
  // U+FFFD as its two native-order bytes, matching kUtf16.
  const std::string_view replacement(reinterpret_cast<const char*>(&fffd), 2);
  return BytesToU16(GbkToUtf16Converter().Run(gbk, replacement, GbkCharLength));
}

Text Utf8ToGbk(std::string_view utf8) {
  return Utf8ToGbkConverter().Run(utf8, "?", Utf8SequenceLength);
}

Text Utf16ToGbk(std::u16string_view utf16) {
  const std::string_view bytes(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2);
  return Utf16ToGbkConverter().Run(bytes, "?", Utf16UnitLength);
}

}  // namespace tessaly
