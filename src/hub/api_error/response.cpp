#include "hub/api_error/response.hpp"

#include <algorithm>
#include <cctype>

namespace kelpo::hub {

namespace {

Response typed(std::uint16_t status, std::string_view content_type, std::string body) {
  Response r = Response::empty(status);
  r.headers.add("content-type", std::string(content_type));
  r.body = std::move(body);
  return r;
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::string_view> Headers::find(std::string_view name) const {
  for (const auto& [n, v] : fields_) {
    if (iequals(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

void Headers::add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

void Headers::set(std::string name, std::string value) {
  std::erase_if(fields_, [&](const auto& field) { return iequals(field.first, name); });
  add(std::move(name), std::move(value));
}

Response Response::json(std::uint16_t status, std::string body) {
  return typed(status, "application/json", std::move(body));
}

Response Response::text(std::uint16_t status, std::string body) {
  return typed(status, "text/plain; charset=utf-8", std::move(body));
}

Response Response::empty(std::uint16_t status) {
  Response r;
  r.status = status;
  return r;
}

}  // namespace kelpo::hub
