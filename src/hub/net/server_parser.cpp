#include "hub/net/server_parser.hpp"

#include <boost/beast/http/error.hpp>

#include <limits>

namespace kelpo::hub {

namespace http = boost::beast::http;

namespace {

// Beast keeps a field's name and value lengths in 16 bits and throws beyond them.
constexpr std::size_t kLargestField = std::numeric_limits<std::uint16_t>::max() - 2;

}  // namespace

RequestParser::RequestParser(std::uint32_t limit) : limit_(limit) { header_limit(limit); }

void RequestParser::on_field_impl(http::field name, boost::beast::string_view name_string,
                                  boost::beast::string_view value, boost::beast::error_code& ec) {
  if (is_header_done()) {
    // A trailer field, as it would stand on the wire: name, ": ", value, CRLF.
    used_ += name_string.size() + value.size() + 4;
    if (used_ > limit_) {
      ec = http::error::header_limit;
      return;
    }
  }
  if (name_string.size() > kLargestField || value.size() > kLargestField) {
    ec = http::error::header_limit;
    return;
  }
  get().insert(name, name_string, value);
}

}  // namespace kelpo::hub
