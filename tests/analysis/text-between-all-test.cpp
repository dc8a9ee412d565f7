#include "analysis/text-between-all.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>

namespace tessaly {
namespace {

struct BetweenAllCase {
  const char* name;
  std::string source;
  std::string left;
  std::string right;
  TextList items;
};

class TextBetweenAllTest : public ::testing::TestWithParam<BetweenAllCase> {};

TEST_P(TextBetweenAllTest, Items) {
  const BetweenAllCase& c = GetParam();
  EXPECT_EQ(TextBetweenAll(c.source, c.left, c.right), c.items);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextBetweenAllTest,
    ::testing::Values(BetweenAllCase{"InOrder", "<a>1</a><a>2</a>", "<a>", "</a>", {"1", "2"}},
                      BetweenAllCase{"CaseIgnored", "[U:x}[u:y}", "[u:", "}", {"x", "y"}},
                      BetweenAllCase{"Trimmed", "(  a \xA1\xA1)(\tb\n)", "(", ")", {"a", "\tb\n"}},
                      // After an empty item the search resumes right after its left marker.
                      BetweenAllCase{"EmptySkipped", "u:}u: }u:z}", "u:", "}", {"z"}},
                      BetweenAllCase{"EmptyThenNested", "u:u:v}", "u:", "}", {"u:v"}},
                      BetweenAllCase{"Duplicates", "u:a}u:a}", "u:", "}", {"a", "a"}},
                      BetweenAllCase{"MissingRight", "u:a}u:b", "u:", "}", {"a"}},
                      BetweenAllCase{"NoLeft", "abc", "u:", "}", {}},
                      BetweenAllCase{"EmptySource", "", "u:", "}", {}},
                      // The right marker starts the next search: it can also be the next left.
                      BetweenAllCase{"SharedMarker", "|a|b|c|", "|", "|", {"a", "b", "c"}},
                      // 0xD5 0x7C is one GBK character whose trailing byte is "|".
                      BetweenAllCase{"NoMatchOnTrailingByte", "|\xD5|x|", "|", "|", {"\xD5|x"}},
                      BetweenAllCase{"EmptyMarkers", "abc", "", "}", {}}),
    [](const ::testing::TestParamInfo<BetweenAllCase>& info) {
      return std::string(info.param.name);
    });

// The reading as first written, one FindText from the start per search: slow
// but plainly right, so it serves as the model.
TextList ModelBetweenAll(std::string_view source, std::string_view left, std::string_view right) {
  TextList items;
  if (left.empty() || right.empty()) return items;
  std::size_t from = 1;
  for (;;) {
    const std::size_t at = FindText(source, left, from, true);
    if (at == 0) break;
    const std::size_t content = at + left.size();
    const std::size_t end = FindText(source, right, content, true);
    if (end == 0) break;
    Text item = TrimSpaces(source.substr(content - 1, end - content));
    if (item.empty()) {
      from = content;
    } else {
      items.push_back(std::move(item));
      from = end;
    }
  }
  return items;
}

TEST(TextBetweenAll, AgreesWithTheModelOnRandomTexts) {
  std::mt19937 random(7);
  const std::string alphabet[] = {"u", "U", ":", "}", " ", "\xA1\xA1", "\xD5|", "|", "\x81", "x"};
  const std::pair<std::string, std::string> markers[] = {
      {"u:", "}"}, {"|", "|"}, {"u:", "u"}, {"\xA1", "}"}, {":", ":}"}};
  for (int round = 0; round < 3000; ++round) {
    std::string source;
    const int pieces = static_cast<int>(random() % 40);
    for (int i = 0; i < pieces; ++i) source += alphabet[random() % std::size(alphabet)];
    const auto& [left, right] = markers[random() % std::size(markers)];
    ASSERT_EQ(TextBetweenAll(source, left, right), ModelBetweenAll(source, left, right))
        << "source " << testing::PrintToString(source) << " markers " << left << " " << right;
  }
}

TEST(TextBetweenAll, ManyEmptyEntriesTakeOnePass) {
  // 400,000 empty entries (10 MB) took minutes when each search began at the start.
  std::string source;
  for (int i = 0; i < 400000; ++i) source += "pageLoadUrl:    \xA1\xA1  }";
  source += "pageLoadUrl:last}";
  auto reading =
      std::async(std::launch::async, [&] { return TextBetweenAll(source, "pageLoadUrl:", "}"); });
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(reading.get(), TextList{"last"});
}

}  // namespace
}  // namespace tessaly
