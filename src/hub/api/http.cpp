#include "hub/api/http.hpp"

#include <boost/url/parse_query.hpp>

#include <algorithm>
#include <array>
#include <cctype>

namespace kelpo::hub {

namespace {

Response typed(std::uint16_t status, std::string_view content_type, std::string body) {
  Response r = Response::empty(status);
  r.headers.add("content-type", std::string(content_type));
  r.body = std::move(body);
  return r;
}

constexpr std::array<std::pair<Method, std::string_view>, 7> kMethods{{
    {Method::get, "GET"},
    {Method::head, "HEAD"},
    {Method::post, "POST"},
    {Method::put, "PUT"},
    {Method::patch, "PATCH"},
    {Method::delete_, "DELETE"},
    {Method::options, "OPTIONS"},
}};

}  // namespace

Method method_from_text(std::string_view text) {
  for (const auto& [method, name] : kMethods) {
    if (name == text) return method;
  }
  return Method::other;
}

std::string_view method_text(Method method) {
  for (const auto& [m, name] : kMethods) {
    if (m == method) return name;
  }
  return "OTHER";
}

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

std::string_view Request::path_param(std::string_view name) const {
  for (const auto& [n, v] : path_params) {
    if (n == name) return v;
  }
  return {};
}

std::expected<std::vector<std::pair<std::string, std::string>>, std::string> Request::query_pairs()
    const {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (query.empty()) return pairs;
  auto parsed = boost::urls::parse_query(query);
  if (!parsed) return std::unexpected(parsed.error().message());
  for (const auto& param : *parsed) {
    // '+' stands for a blank in form-encoded query strings.
    auto decode = [](const boost::urls::pct_string_view& text) {
      boost::urls::encoding_opts opts;
      opts.space_as_plus = true;
      auto decoded = text.decode(opts);
      return std::string(decoded.begin(), decoded.end());
    };
    pairs.emplace_back(decode(param.key), param.has_value ? decode(param.value) : std::string());
  }
  return pairs;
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
