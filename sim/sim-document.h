// What the simulated service knows of a document: its pages, their text items
// and pictures, and the faults to show when they are asked for.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::sim {

inline constexpr const char* kServiceHost = "wenku.baidu.com";

// One text item of a page's content data.
struct SimItem {
  std::string text;  // GBK; escaped for JSON when served (non-ASCII as \uXXXX)
  double y = 0;
  double h = 20;
  std::string ps = "{}";  // the raw JSON value of the item's paragraph style
};

enum class Fault {
  kNone,
  kNotFound,    // 404 with a small error page
  kEmptyBody,   // 200 with nothing in it
  kCutOff,      // 200 with the first half of the content only
  kNoItemList,  // 200 with content lacking the body list
  kStall,       // never answers
  kClose,       // closes the connection without an answer
  kEndless,     // 200, then a body that never ends, as fast as it goes
  kTrickle,     // 200, then a body that never ends, two bytes every 250 ms
};

struct SimPage {
  std::vector<SimItem> items;
  std::string rawContent;  // when not empty, served as the content data instead
  Fault fault = Fault::kNone;
  // The first `slowAnswers` content requests of this page wait `slowDelay`.
  int slowAnswers = 0;
  std::chrono::milliseconds slowDelay{0};

  // The page's picture: a valid PNG of imageBytes bytes (0: none listed).
  std::size_t imageBytes = 1500;
  // Served instead of that PNG when set: any bytes (another format, none).
  std::optional<std::string> imageBody;
  bool imageContentLength = true;  // false: no Content-Length, closed after the body
  // For the picture, which then announces a size of 100 MB.
  Fault imageFault = Fault::kNone;
};

struct SimDocument {
  std::string id;               // docId, used in the addresses as it is
  std::string title;            // GBK, written into the script data as it is
  std::string docType = "doc";  // as written into the script data
  std::string totalPageNum;     // as written; empty: the number of pages
  std::vector<SimPage> pages;
  // docType "txt": the file's address, written with "\/" as the page escapes it.
  std::string textDocumentAddress;

  Fault viewFault = Fault::kNone;   // for every view page of the document
  Fault batchFault = Fault::kNone;  // for the batch view pages only (from page 51 on)
  std::size_t viewPadding = 0;      // filler bytes before the script data
  bool emptyLists = false;          // the json and png lists hold no entry
  std::string contentScheme = "https";
  std::chrono::milliseconds latency{0};  // before every answer about it
  // Batch page k (the one from page 50k + 1) waits batchDelays[k - 1] more.
  std::vector<std::chrono::milliseconds> batchDelays;
  // Every answer about it closes its connection afterwards.
  bool closeAfterEveryAnswer = false;
};

}  // namespace tessaly::sim
