// Page pictures as one PDF: each picture one page at its own pixel size, its
// data embedded as it came (PNG image data as a Flate stream with its PNG
// predictor, JPEG as DCT), read from its file only while the PDF is written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// Pixels per inch of every page: a picture of 1240 x 1754 pixels makes an A4
// page.
inline constexpr int kPdfPixelsPerInch = 150;

struct PdfLeftOut {
  std::int64_t number = 0;
  std::string reason;  // a few words of English
};

class PicturePdf {
 public:
  explicit PicturePdf(std::string utf8Title);
  ~PicturePdf();
  PicturePdf(const PicturePdf&) = delete;
  PicturePdf& operator=(const PicturePdf&) = delete;

  // Reads the picture's header and adds it as the next page, or leaves it out
  // (LeftOut names it). `path` is in the path encoding; an empty path is a
  // picture that never arrived.
  void Add(std::int64_t number, const std::string& path);
  // A picture that is not there to add (not fetched, not saved).
  void LeaveOut(std::int64_t number, std::string reason);
  std::int64_t PageCount() const;
  const std::vector<PdfLeftOut>& LeftOut() const;

  // Writes the PDF to `sink`, piece by piece; each picture is read from its
  // file as its page is written, so at most one is held. False with `failure`
  // set when a picture's file changed or went since Add, `sink` refused a
  // piece, or `stopping` said so. Same pictures, same bytes: the file's ID is
  // made from its contents.
  bool Write(const std::function<bool(std::string_view)>& sink,
             const std::function<bool()>& stopping, std::string& failure);

 private:
  struct Pages;
  std::unique_ptr<Pages> pages_;
};

}  // namespace tessaly
