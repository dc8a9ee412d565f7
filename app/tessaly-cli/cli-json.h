// Just enough JSON for one object per document (JSON Lines).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::cli {

// `text` as a JSON string with its quotes: quotes, backslashes and control
// characters escaped; UTF-8 passed as it is, and each byte that is no part of
// valid UTF-8 (a path in another encoding) as U+FFFD, so the line stays JSON.
std::string JsonString(std::string_view text);

// Builds {"key":value,...} in the order the members are added.
class JsonObject {
 public:
  JsonObject& Add(std::string_view key, std::string_view text);
  // An empty text is written as null.
  JsonObject& AddOrNull(std::string_view key, std::string_view text);
  JsonObject& Add(std::string_view key, std::int64_t number);
  JsonObject& Add(std::string_view key, const std::vector<std::string>& texts);
  JsonObject& Add(std::string_view key, const std::vector<std::int32_t>& numbers);
  std::string Finish() const { return body_.empty() ? "{}" : body_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string body_;
};

}  // namespace tessaly::cli
