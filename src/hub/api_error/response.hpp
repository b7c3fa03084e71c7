#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What an answer is, apart from the request it answers: the error conversions build answers
// without seeing the router or the layers.
namespace kelpo::hub {

// HTTP header fields in arrival order; names compare without regard to case.
class Headers {
 public:
  // The first field of that name, or nothing.
  std::optional<std::string_view> find(std::string_view name) const;
  void add(std::string name, std::string value);
  // Replaces every field of that name with one field.
  void set(std::string name, std::string value);
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

bool iequals(std::string_view a, std::string_view b);

// One HTTP answer. The server adds Content-Length and the connection headers.
struct Response {
  std::uint16_t status = 200;
  Headers headers;
  std::string body;

  static Response json(std::uint16_t status, std::string body);
  static Response text(std::uint16_t status, std::string body);
  static Response empty(std::uint16_t status);
};

}  // namespace kelpo::hub
