// Page pictures as one PDF: read back with qpdf, each page's size and its
// image's samples must be those of the picture, and what a PDF cannot take as
// it stands must be left out by its number.
#include "pdf/picture-pdf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "picture-fixtures.h"

namespace tessaly {
namespace {

using testing::PngShape;

namespace fs = std::filesystem;

// Each test writes its pictures into a folder of its own, named after the test. The folder is
// emptied before and after the test, so files from an earlier run are never read.
class PicturePdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("tessaly-pdf-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Writing the same name again replaces the file, which is how the last test changes a picture
  // after Add.
  std::string Put(const std::string& name, const std::string& bytes) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // The sink accepts every piece and adds it to one string. The empty second argument means no
  // stop callback. A failed Write fails the test with its failure text, and whatever bytes were
  // collected are returned.
  static std::string Written(PicturePdf& pdf) {
    std::string bytes, failure;
    EXPECT_TRUE(pdf.Write(
        [&](std::string_view piece) {
          bytes += piece;
          return true;
        },
        {}, failure))
        << failure;
    return bytes;
  }

  fs::path folder_;
};

// Pixels are turned into PDF points at 72 per inch. A picture kPdfPixelsPerInch pixels wide gives
// a page 72 points wide.
double Points(std::uint32_t pixels) { return pixels * 72.0 / kPdfPixelsPerInch; }

TEST_F(PicturePdfTest, EveryKindOfPngKeepsItsSizeAndSamples) {
  struct Case {
    const char* what;
    PngShape shape;
    const char* colourSpace;
  };
  // The fields are width, height, bit depth and PNG colour type: 0 grey, 2 RGB, 3 palette. The
  // 20000-pixel case checks a very tall page.
  const Case cases[] = {
      {"grey, 8 bits", {40, 30, 8, 0}, "/DeviceGray"},
      {"RGB, 8 bits", {33, 21, 8, 2}, "/DeviceRGB"},
      {"RGB, 16 bits", {9, 7, 16, 2}, "/DeviceRGB"},
      {"grey, 16 bits", {11, 5, 16, 0}, "/DeviceGray"},
      {"grey, 1 bit, odd width", {13, 9, 1, 0}, "/DeviceGray"},
      {"palette, 4 bits", {15, 6, 4, 3}, "/Indexed"},
      {"palette, 8 bits", {20, 10, 8, 3}, "/Indexed"},
      {"20000 pixels tall", {8, 20000, 8, 0}, "/DeviceGray"},
  };
  PicturePdf pdf("\xE6\x96\x87\xE6\xA1\xA3 title");  // 文档
  std::vector<std::string> samples;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    PngShape shape = cases[i].shape;
    // Each picture gets its own seed, so two pages swapped in the output would fail the sample
    // check.
    shape.seed = static_cast<unsigned>(i + 1);
    samples.push_back(testing::PictureSamples(shape));
    pdf.Add(static_cast<std::int64_t>(i + 1),
            Put(std::to_string(i + 1) + ".png", testing::EncodeFilteredPng(shape, samples.back())));
  }
  // Every kind here can be used as it is, so nothing is left out.
  EXPECT_TRUE(pdf.LeftOut().empty());
  const std::string bytes = Written(pdf);

  QPDF read;
  read.processMemoryFile("written", bytes.data(), bytes.size());
  auto pages = testing::PdfPages(read);
  ASSERT_EQ(pages.size(), std::size(cases));
  // The non-ASCII title must come back unchanged from the document's /Info dictionary.
  EXPECT_EQ(read.getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(),
            "\xE6\x96\x87\xE6\xA1\xA3 title");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const PngShape& shape = cases[i].shape;
    EXPECT_NEAR(pages[i].width, Points(shape.width), 0.005);
    EXPECT_NEAR(pages[i].height, Points(shape.height), 0.005);
    QPDFObjectHandle dict = pages[i].image.getDict();
    EXPECT_EQ(dict.getKey("/Width").getIntValue(), shape.width);
    EXPECT_EQ(dict.getKey("/Height").getIntValue(), shape.height);
    EXPECT_EQ(dict.getKey("/BitsPerComponent").getIntValue(), shape.depth);
    EXPECT_EQ(dict.getKey("/Filter").getName(), "/FlateDecode");
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    // An indexed colour space is an array whose first item is its name; the others are a bare
    // name.
    EXPECT_EQ(space.isArray() ? space.getArrayItem(0).getName() : space.getName(),
              cases[i].colourSpace);
    // The Flate-decoded image stream must equal the samples the PNG was encoded from. This proves
    // the PNG row filters were undone and every row kept.
    EXPECT_TRUE(testing::DecodedSamples(pages[i].image) == samples[i]) << "samples differ";
  }
}

TEST_F(PicturePdfTest, AJpegGoesInByteForByte) {
  const std::string jpeg = testing::MakeJpeg(48, 32);
  PicturePdf pdf("jpeg");
  pdf.Add(1, Put("1.jpg", jpeg));
  const std::string bytes = Written(pdf);
  QPDF read;
  read.processMemoryFile("written", bytes.data(), bytes.size());
  auto pages = testing::PdfPages(read);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NEAR(pages[0].width, Points(48), 0.005);
  EXPECT_NEAR(pages[0].height, Points(32), 0.005);
  EXPECT_EQ(pages[0].image.getDict().getKey("/Filter").getName(), "/DCTDecode");
  EXPECT_EQ(pages[0].image.getDict().getKey("/ColorSpace").getName(), "/DeviceRGB");
  // The stream must hold the JPEG file's bytes unchanged.
  EXPECT_TRUE(testing::RawStream(pages[0].image) == jpeg);
}

TEST_F(PicturePdfTest, WhatAPdfCannotTakeAsItIsIsLeftOutByNumber) {
  // The fourth field is the colour type (6 RGB with alpha, 4 grey with alpha). The fifth marks
  // interlacing and the sixth a transparent colour key.
  PngShape alpha{10, 10, 8, 6};
  PngShape greyAlpha{10, 10, 8, 4};
  PngShape interlaced{10, 10, 8, 0, true};
  PngShape keyed{10, 10, 8, 2, false, true};
  const std::string good =
      testing::EncodeFilteredPng({12, 12, 8, 0}, testing::PictureSamples({12, 12, 8, 0}));
  const std::string jpeg = testing::MakeJpeg(16, 16);
  struct Case {
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      {testing::EncodeFilteredPng(alpha, testing::PictureSamples(alpha)), "alpha channel"},
      {testing::EncodeFilteredPng(greyAlpha, testing::PictureSamples(greyAlpha)), "alpha channel"},
      {testing::EncodeFilteredPng(interlaced, testing::PictureSamples(interlaced)), "interlaced"},
      {testing::EncodeFilteredPng(keyed, testing::PictureSamples(keyed)), "transparent colour"},
      {"GIF89a not a page at all", "neither PNG nor JPEG"},
      {"", "empty file"},
      {good.substr(0, good.size() / 2), "cut-off PNG"},
      {jpeg.substr(0, 4), "JPEG without a frame header"},
  };
  PicturePdf pdf("left out");
  pdf.Add(1, Put("first.png", good));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    pdf.Add(static_cast<std::int64_t>(i + 2), Put("case" + std::to_string(i), cases[i].bytes));
  // This file was never written.
  pdf.Add(20, (folder_ / "gone.png").string());
  // A page can be left out by number without any file.
  pdf.LeaveOut(21, "not fetched");
  pdf.Add(22, Put("last.jpg", jpeg));

  // 8 cases plus numbers 20 and 21 make 10 entries, kept in the order they were added. Each reason
  // must contain the case's reason text.
  ASSERT_EQ(pdf.LeftOut().size(), std::size(cases) + 2);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(pdf.LeftOut()[i].number, static_cast<std::int64_t>(i + 2));
    EXPECT_NE(pdf.LeftOut()[i].reason.find(cases[i].reason), std::string::npos)
        << "case " << i << ": " << pdf.LeftOut()[i].reason;
  }
  EXPECT_EQ(pdf.LeftOut()[std::size(cases)].number, 20);
  EXPECT_EQ(pdf.LeftOut()[std::size(cases) + 1].number, 21);
  // Only numbers 1 and 22 become pages.
  EXPECT_EQ(pdf.PageCount(), 2);
  const std::string bytes = Written(pdf);
  QPDF read;
  read.processMemoryFile("written", bytes.data(), bytes.size());
  auto pages = testing::PdfPages(read);
  ASSERT_EQ(pages.size(), 2u);
  // The second page is number 22, the JPEG, still byte for byte.
  EXPECT_EQ(testing::RawStream(pages[1].image), jpeg);
}

TEST_F(PicturePdfTest, SamePicturesSameBytesAndAChangedFileFailsTheWrite) {
  PngShape shape{30, 20, 8, 2};
  const std::string png = testing::EncodeFilteredPng(shape, testing::PictureSamples(shape));
  const std::string path = Put("1.png", png);
  PicturePdf first("same"), second("same");
  first.Add(1, path);
  second.Add(1, path);
  // Two PDFs made alike from the same file must be identical byte for byte, so the output depends
  // only on the pictures and the title.
  EXPECT_EQ(Written(first), Written(second));

  // Cut short after its header was read: the PDF is not written as if whole.
  Put("1.png", png.substr(0, png.size() - 40));
  std::string failure;
  // The PNG is read again during Write. A file shortened after Add makes Write fail with a reason
  // that mentions the change.
  EXPECT_FALSE(first.Write([](std::string_view) { return true; }, {}, failure));
  EXPECT_NE(failure.find("changed"), std::string::npos) << failure;

  // A refusing sink and a stop end the write too.
  Put("1.png", png);
  // With the file restored, a sink that returns false ends the write.
  EXPECT_FALSE(first.Write([](std::string_view) { return false; }, {}, failure));
  // A stop callback that returns true also ends the write.
  EXPECT_FALSE(first.Write([](std::string_view) { return true; }, [] { return true; }, failure));
}

}  // namespace
}  // namespace tessaly
