#include "hub/api/http.hpp"

#include <boost/url/parse_query.hpp>

#include <array>

namespace kelpo::hub {

namespace {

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

}  // namespace kelpo::hub
