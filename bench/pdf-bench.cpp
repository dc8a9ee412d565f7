// The page pictures of a long document as one PDF: how long the writing takes
// once the pictures are on disk, how much memory it holds, and how much the
// PDF adds to the pictures.
//
//   pdf-bench [PICTURES [FOLDER]]     default 1000 pictures in $TMPDIR
//
// The pictures are A4 pages at 150 dpi (1240 x 1754 grey pixels) of scattered
// dark marks, as a scan of text is; twenty of them, each saved under many
// numbers. The PDF is written in a child process, whose peak resident memory
// is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pdf/picture-pdf.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Appends the value as four bytes, most significant first, as PNG stores lengths, sizes and
// checksums: 1240 becomes 00 00 04 D8.
void PutBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The length counts only the data, while the checksum covers the type letters and the data
// together, so the type is joined to the data before crc32 runs. Exactly four type characters are
// read.
void PutChunk(std::string& png, const char* type, const std::string& data) {
  PutBigEndian(png, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  png += typed;
  PutBigEndian(png,
               static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                static_cast<uInt>(typed.size()))));
}

// The same seed always gives the same picture, since every pixel comes from the seeded state
// sequence.
std::string ScannedPage(unsigned seed) {
  constexpr std::uint32_t kWidth = 1240, kHeight = 1754;
  std::string raw;
  raw.reserve((kWidth + 1) * kHeight);
  std::uint32_t state = seed * 2654435761u + 3;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    // Each row of one-byte grey pixels starts with a zero filter byte, which is why one extra byte
    // per row is reserved.
    raw += '\0';
    // Marks fall only in every other band of 24 rows, inside 120-row margins at top and bottom. At
    // y = 150, 150 / 24 = 6 is even, so it is a text row; at y = 130 the quotient is 5, so the row
    // is blank.
    const bool textLine = y > 120 && y < kHeight - 120 && (y / 24) % 2 == 0;
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      state = state * 1103515245u + 12345u;
      // Inside a text row and the 100-pixel side margins, a pixel whose three state bits are all
      // zero, about one in eight, becomes a dark grey from 0 to 63. All others stay white at 0xFF.
      const bool mark = textLine && x > 100 && x < kWidth - 100 && ((state >> 16) & 7) == 0;
      raw += static_cast<char>(mark ? (state >> 8) & 0x3F : 0xFF);
    }
  }
  // compressBound gives room for the worst case; compress2 then sets size to the bytes actually
  // produced, which the resize keeps.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string zlib(size, '\0');
  compress2(reinterpret_cast<Bytef*>(zlib.data()), &size,
            reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 6);
  zlib.resize(size);
  std::string header;
  PutBigEndian(header, kWidth);
  PutBigEndian(header, kHeight);
  header += std::string("\x08\x00\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1A\n";
  PutChunk(png, "IHDR", header);
  // The zlib stream is split into IDAT chunks of at most 8192 bytes: a 20000-byte stream gives
  // chunks of 8192, 8192 and 3616.
  for (std::size_t at = 0; at < zlib.size(); at += 8192)
    PutChunk(png, "IDAT", zlib.substr(at, 8192));
  PutChunk(png, "IEND", "");
  return png;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// In the child: adds and writes, then prints its figures.
int WritePdf(const std::vector<std::string>& paths, const std::string& out) {
  // The span up to added covers the Add calls, printed as headers read; the rest covers writing
  // and closing the file.
  const auto start = Clock::now();
  tessaly::PicturePdf pdf("bench");
  for (std::size_t i = 0; i < paths.size(); ++i)
    pdf.Add(static_cast<std::int64_t>(i + 1), paths[i]);
  const auto added = Clock::now();
  std::FILE* file = std::fopen(out.c_str(), "wb");
  // Exit code 2 means the output could not be opened; 1 below means writing, closing or the page
  // count failed.
  if (!file) return 2;
  std::string failure;
  const bool written = pdf.Write(
      [&](std::string_view bytes) {
        // A short write makes the sink return false.
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
      },
      {}, failure);
  const bool closed = std::fclose(file) == 0;
  const auto done = Clock::now();
  if (!written || !closed) {
    std::fprintf(stderr, "pdf-bench: %s\n", failure.c_str());
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is read as KiB, so dividing by 1024 gives MiB. CPU is user plus system time.
  std::printf(
      "headers read %.3f s, PDF written %.3f s, in all %.3f s; peak memory %.1f MiB; "
      "CPU %.3f s\n",
      Seconds(added - start), Seconds(done - added), Seconds(done - start),
      usage.ru_maxrss / 1024.0,
      usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
          (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
  return pdf.PageCount() == static_cast<std::int64_t>(paths.size()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  const fs::path folder =
      argc > 2 ? fs::path(argv[2])
               : fs::temp_directory_path() / ("tessaly-pdf-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::vector<std::string> variants;
  for (unsigned seed = 1; seed <= 20; ++seed) variants.push_back(ScannedPage(seed));
  std::vector<std::string> paths;
  std::uintmax_t pictureBytes = 0;
  for (int n = 1; n <= count; ++n) {
    const fs::path path = folder / (std::to_string(n) + ".png");
    // Pictures take the twenty variants in turn by n modulo 20: picture 1 uses variant 1, picture
    // 20 uses variant 0, and picture 21 uses variant 1 again.
    const std::string& png = variants[static_cast<std::size_t>(n) % variants.size()];
    std::ofstream(path, std::ios::binary) << png;
    pictureBytes += png.size();
    paths.push_back(path.string());
  }
  // The variants are released before the fork, so the child does not start out holding them.
  variants.clear();
  variants.shrink_to_fit();
  const std::string out = (folder / "all.pdf").string();

  // Buffered output is flushed before forking so the child cannot print a second copy of it. The
  // child flushes its own output and leaves through _exit, which skips exit handlers and buffered
  // streams.
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    const int result = WritePdf(paths, out);
    std::fflush(stdout);
    _exit(result);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const std::uintmax_t pdfBytes = fs::file_size(out);
  std::printf("%d pictures, %.1f MiB; PDF %.1f MiB, %+.3f%% of the pictures\n", count,
              pictureBytes / 1048576.0, pdfBytes / 1048576.0,
              100.0 * (static_cast<double>(pdfBytes) - static_cast<double>(pictureBytes)) /
                  static_cast<double>(pictureBytes));
  // A folder named on the command line is kept, and only the default temporary one is removed. The
  // exit status is the child's, or 1 if it did not exit normally.
  if (argc <= 2) fs::remove_all(folder);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
