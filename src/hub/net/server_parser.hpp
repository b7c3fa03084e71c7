#pragma once

// Internal to the server files: the HTTP/1.1 request parser.

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstddef>
#include <cstdint>

namespace kelpo::hub {

// Beast's request parser with one size limit for the head and the trailer of a chunked body
// together. Beast holds the head to its header limit but stores trailer fields without any, and
// throws on a field of 64 KiB or more; here a trailer field beyond what the head left of the
// limit fails the read with http::error::header_limit instead, and no field ever throws. Memory
// while the trailer arrives is bounded by the connection's buffer, not by this parser.
class RequestParser final
    : public boost::beast::http::request_parser<boost::beast::http::string_body> {
 public:
  explicit RequestParser(std::uint32_t limit);

  // Once the head is read: it took `head_bytes` of the limit, the trailer may use the rest.
  void head_took(std::size_t head_bytes) { used_ = head_bytes; }

 private:
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_string,
                     boost::beast::string_view value, boost::beast::error_code& ec) override;

  std::size_t limit_;
  std::size_t used_ = 0;
};

}  // namespace kelpo::hub
