/*
 * Builds a PDF with one page per picture using qpdf and streams it to a caller's sink. Add
 * inspects each file's header up front and keeps its path and PictureInfo, or records why it is
 * left out. Write then creates, for each kept picture, an image stream backed by PictureData, a
 * content stream drawing the image over the whole MediaBox, and the page object. Picture bytes are
 * read only when QPDFWriter asks PictureData for them, and reach the sink through SinkPipeline.
 * Failures inside the writer travel as exceptions, WriteEnded among them, and Write turns any of
 * them into false with a message.
 */
#include "pdf/picture-pdf.h"

#include <cstdio>
#include <map>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>

#include "pdf/picture-info.h"
#include "platform/file-streams.h"

namespace tessaly {
namespace {

// A picture that passed InspectPicture, with the path its data is read from at write time.
struct Page {
  std::string path;
  PictureInfo info;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Thrown through qpdf's writer to end it; caught in Write.
struct WriteEnded : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Passes qpdf's output to the sink; a refusal from the sink throws so the writer stops.
class SinkPipeline : public Pipeline {
 public:
  explicit SinkPipeline(const std::function<bool(std::string_view)>& sink)
      : Pipeline("picture pdf", nullptr), sink_(sink) {}
  void write(unsigned char const* data, size_t len) override {
    if (len > 0 && !sink_(std::string_view(reinterpret_cast<const char*>(data), len)))
      throw WriteEnded("the PDF could not be written");
  }
  void finish() override {}

 private:
  // A reference to Write's argument, so it is valid only while Write runs, which is as long as
  // this pipeline lives.
  const std::function<bool(std::string_view)>& sink_;
};

// Hands qpdf each picture's data straight from its file when the writer gets
// to its stream.
class PictureData : public QPDFObjectHandle::StreamDataProvider {
 public:
  PictureData(const std::vector<Page>& pages, const std::function<bool()>& stopping)
      : pages_(pages), stopping_(stopping) {}
  // Maps each image stream's object and generation to its index in pages_, so provideStreamData
  // knows which file to read.
  void Assign(QPDFObjGen stream, std::size_t page) { streams_[stream] = page; }

  void provideStreamData(QPDFObjGen const& stream, Pipeline* pipeline) override {
    // at() throws std::out_of_range for a stream that was never assigned; Write catches it like
    // any other exception.
    const Page& page = pages_.at(streams_.at(stream));
    // Checked once per picture, before its file is opened, so a stop takes effect at the next
    // image stream.
    if (stopping_ && stopping_()) throw WriteEnded("stopped");
    FilePtr file(sys::OpenForReading(page.path));
    if (!file) throw WriteEnded(page.path + " went while the PDF was written");
    std::vector<ByteSpan> spans = page.info.imageData;
    // A JPEG goes in whole, from offset 0 to its size at Add time; a PNG gives only its IDAT data,
    // concatenated in file order into one zlib stream.
    if (page.info.format == PictureFormat::Jpeg) spans = {{0, page.info.fileBytes}};
    // Copies 64 KiB at a time, so memory stays bounded whatever the picture's size.
    std::vector<unsigned char> buffer(1 << 16);
    for (const ByteSpan& span : spans) {
      if (!sys::SeekTo(file.get(), span.offset))
        throw WriteEnded(page.path + " changed while the PDF was written");
      for (std::int64_t left = span.length; left > 0;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(left, std::int64_t(buffer.size())));
        // A short read means the file shrank since InspectPicture measured it.
        if (std::fread(buffer.data(), 1, want, file.get()) != want)
          throw WriteEnded(page.path + " changed while the PDF was written");
        pipeline->write(buffer.data(), want);
        left -= static_cast<std::int64_t>(want);
      }
    }
    pipeline->finish();
  }

 private:
  // Both references point at objects owned by PicturePdf or by Write's caller, which outlive the
  // write.
  const std::vector<Page>& pages_;
  const std::function<bool()>& stopping_;
  std::map<QPDFObjGen, std::size_t> streams_;
};

QPDFObjectHandle Name(const char* name) { return QPDFObjectHandle::newName(name); }
QPDFObjectHandle Integer(long long value) { return QPDFObjectHandle::newInteger(value); }

// Pixels to points at the fixed resolution, to the hundredth.
QPDFObjectHandle Points(std::uint32_t pixels) {
  // E.g. 1240 pixels at 150 per inch give 1240 * 72 / 150 = 595.2 points; the real is written to
  // two decimals with trailing zeros dropped.
  return QPDFObjectHandle::newReal(pixels * 72.0 / kPdfPixelsPerInch, 2, true);
}

QPDFObjectHandle ImageDictionary(QPDF& pdf, const PictureInfo& info) {
  QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
  dict.replaceKey("/Type", Name("/XObject"));
  dict.replaceKey("/Subtype", Name("/Image"));
  dict.replaceKey("/Width", Integer(info.width));
  dict.replaceKey("/Height", Integer(info.height));
  dict.replaceKey("/BitsPerComponent", Integer(info.bitsPerComponent));
  // The indexed space names the RGB base, the highest index and the palette bytes; e.g. a 768-byte
  // palette gives a highest index of 255.
  if (info.indexed) {
    QPDFObjectHandle space = QPDFObjectHandle::newArray();
    space.appendItem(Name("/Indexed"));
    space.appendItem(Name("/DeviceRGB"));
    space.appendItem(Integer(static_cast<long long>(info.palette.size() / 3) - 1));
    space.appendItem(pdf.makeIndirectObject(QPDFObjectHandle::newString(info.palette)));
    dict.replaceKey("/ColorSpace", space);
  } else {
    // InspectPicture only lets 1, 3 or 4 components through, so the last choice is CMYK.
    dict.replaceKey("/ColorSpace", Name(info.components == 1   ? "/DeviceGray"
                                        : info.components == 3 ? "/DeviceRGB"
                                                               : "/DeviceCMYK"));
  }
  // A Decode pair of 1 0 for each of the four components flips each value back from Adobe's
  // inverted storage.
  if (info.format == PictureFormat::Jpeg && info.components == 4 && info.invertedCmyk) {
    QPDFObjectHandle decode = QPDFObjectHandle::newArray();
    for (int i = 0; i < 4; ++i) {
      decode.appendItem(Integer(1));
      decode.appendItem(Integer(0));
    }
    dict.replaceKey("/Decode", decode);
  }
  return dict;
}

}  // namespace

struct PicturePdf::Pages {
  std::string title;
  std::vector<Page> pages;
  std::vector<PdfLeftOut> leftOut;
};

PicturePdf::PicturePdf(std::string utf8Title) : pages_(std::make_unique<Pages>()) {
  pages_->title = std::move(utf8Title);
}

PicturePdf::~PicturePdf() = default;

void PicturePdf::LeaveOut(std::int64_t number, std::string reason) {
  pages_->leftOut.push_back({number, std::move(reason)});
}

void PicturePdf::Add(std::int64_t number, const std::string& path) {
  FilePtr file(sys::OpenForReading(path));
  if (!file) {
    pages_->leftOut.push_back({number, "cannot be read"});
    return;
  }
  Page page{path, {}};
  std::string reason;
  if (!InspectPicture(file.get(), page.info, reason)) {
    pages_->leftOut.push_back({number, reason});
    return;
  }
  pages_->pages.push_back(std::move(page));
}

std::int64_t PicturePdf::PageCount() const {
  return static_cast<std::int64_t>(pages_->pages.size());
}

const std::vector<PdfLeftOut>& PicturePdf::LeftOut() const { return pages_->leftOut; }

bool PicturePdf::Write(const std::function<bool(std::string_view)>& sink,
                       const std::function<bool()>& stopping, std::string& failure) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.emptyPDF();
    // One provider serves every picture; qpdf holds it shared and calls it per stream during
    // writer.write().
    auto data = std::make_shared<PictureData>(pages_->pages, stopping);
    bool sixteenBits = false;
    for (std::size_t i = 0; i < pages_->pages.size(); ++i) {
      const PictureInfo& info = pages_->pages[i].info;
      // Set when any picture has 16-bit samples, which raises the minimum PDF version below.
      sixteenBits = sixteenBits || info.bitsPerComponent == 16;
      QPDFObjectHandle image = pdf.newStream();
      image.replaceDict(ImageDictionary(pdf, info));
      QPDFObjectHandle filter, parameters = QPDFObjectHandle::newNull();
      if (info.format == PictureFormat::Png) {
        filter = Name("/FlateDecode");
        parameters = QPDFObjectHandle::newDictionary();
        // Predictor 15 tells the reader that each row starts with its PNG filter byte; Colors,
        // BitsPerComponent and Columns let it size those rows.
        parameters.replaceKey("/Predictor", Integer(15));
        parameters.replaceKey("/Colors", Integer(info.components));
        parameters.replaceKey("/BitsPerComponent", Integer(info.bitsPerComponent));
        parameters.replaceKey("/Columns", Integer(info.width));
      } else {
        filter = Name("/DCTDecode");
      }
      // The data is only promised here; the provider reads it when the writer reaches this stream.
      image.replaceStreamData(data, filter, parameters);
      data->Assign(image.getObjGen(), i);

      const std::string width = Points(info.width).unparse();
      const std::string height = Points(info.height).unparse();
      // The matrix scales the unit image square to the page size in points at the origin, inside q
      // and Q so the state is restored.
      QPDFObjectHandle contents =
          pdf.newStream("q " + width + " 0 0 " + height + " 0 0 cm /Im1 Do Q\n");
      QPDFObjectHandle box = QPDFObjectHandle::newArray();
      box.appendItem(Integer(0));
      box.appendItem(Integer(0));
      box.appendItem(Points(info.width));
      box.appendItem(Points(info.height));
      QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
      xobjects.replaceKey("/Im1", image);
      QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
      resources.replaceKey("/XObject", xobjects);
      QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
      page.replaceKey("/Type", Name("/Page"));
      page.replaceKey("/MediaBox", box);
      page.replaceKey("/Contents", contents);
      page.replaceKey("/Resources", resources);
      // Passing false appends the page after those already added, keeping the order of Add.
      pdf.addPage(pdf.makeIndirectObject(page), false);
    }
    QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
    if (!pages_->title.empty())
      info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(pages_->title));
    // An Info dictionary goes in even when there is no title.
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));

    SinkPipeline out(sink);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&out);
    // The pictures' data goes in as it is: nothing decoded, nothing packed again.
    writer.setDecodeLevel(qpdf_dl_none);
    // Streams made here, such as the content streams, are written without compression too.
    writer.setCompressStreams(false);
    writer.setDeterministicID(true);
    if (sixteenBits) writer.setMinimumPDFVersion("1.5");
    writer.write();
    return true;
  } catch (const std::exception& error) {
    failure = error.what();
    return false;
  }
}

}  // namespace tessaly
