// Lines appended by many writers at once: each arrives whole, none is lost.
#include "platform/file-streams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace tessaly {
namespace {

TEST(AppendToFile, WritersAtOnceLoseNoLineAndSplitNone) {
  const auto path = std::filesystem::temp_directory_path() / "tessaly-append-test.txt";
  std::filesystem::remove(path);
  constexpr int kWriters = 8, kLines = 400;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kLines; ++i) {
        // Long enough that a split write would show.
        const std::string line = std::to_string(w) + "-" + std::to_string(i) + "-" +
                                 std::string(200, static_cast<char>('a' + w)) + "\n";
        EXPECT_EQ(sys::AppendToFile(path.string(), line), 0);
      }
    });
  }
  for (auto& writer : writers) writer.join();

  std::string contents;
  {
    std::ifstream in(path, std::ios::binary);
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(path);
  std::istringstream in(contents);
  std::set<std::string> seen;
  std::string line;
  std::size_t count = 0;
  while (std::getline(in, line)) {
    ++count;
    ASSERT_GT(line.size(), 200u) << line;
    const int w = line[0] - '0';
    EXPECT_EQ(line.substr(line.size() - 200), std::string(200, static_cast<char>('a' + w)));
    seen.insert(line.substr(0, line.size() - 201));
  }
  EXPECT_EQ(count, std::size_t{kWriters * kLines});
  EXPECT_EQ(seen.size(), std::size_t{kWriters * kLines});
}

TEST(AppendToFile, AFolderThatIsNotThereIsAnError) {
  const auto path = std::filesystem::temp_directory_path() / "tessaly-no-such-folder" / "a.txt";
  EXPECT_NE(sys::AppendToFile(path.string(), "x\n"), 0);
}

}  // namespace
}  // namespace tessaly
