#pragma once

// The API as a register speaks it to a hub, for the order-flow benchmark: one keep-alive HTTP/1.1
// connection to the loopback listener with the hub's local token, or any other way of answering
// the same calls (the benchmark also calls the hub's router in process).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelpo::bench {

struct ApiAnswer {
  int status = 0;
  std::string body;
};

using ApiHeaders = std::vector<std::pair<std::string, std::string>>;

// A call: the method ("GET", "POST", …), the target below /api/v1, a JSON body (empty: none) and
// extra header fields.
using ApiCall = std::function<ApiAnswer(std::string_view method, const std::string& target,
                                        const std::string& body, const ApiHeaders& headers)>;

// One connection, used by one thread at a time. Reconnects once when the hub closed the
// connection between calls; any other failure throws std::runtime_error.
class ApiClient {
 public:
  ApiClient(std::uint16_t port, std::string token);
  ~ApiClient();
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  ApiAnswer call(std::string_view method, const std::string& target, const std::string& body = {},
                 const ApiHeaders& headers = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelpo::bench
