#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "hub/net/websocket_host.hpp"
#include "hub/realtime/realtime.hpp"
#include "hub/realtime/services.hpp"

namespace kelpo::hub::realtime {

// The realtime WebSocket at /api/v1/ws: the hello within 10 s, the welcome, the catch-up from
// the log, then live frames, pongs and the 45 s idle rule, each session on its connection's own
// strand. Store reads run on a small pool of the host, never on the socket threads.
class SessionHost final : public WebSocketHost {
 public:
  struct Options {
    std::string path = "/api/v1/ws";
    std::chrono::milliseconds hello_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(45)};
    // Until the hello is accepted a message may hold at most 64 KiB: an unauthenticated peer
    // cannot make the hub buffer the 64 MiB a session may later send.
    std::size_t hello_message_max = 64 * 1024;
    std::size_t message_max = 64 * 1024 * 1024;
  };

  // `services` may be null (no store yet): then every hello that resolves ends without a
  // welcome, as a failing store read does.
  SessionHost(std::shared_ptr<Realtime> realtime, std::shared_ptr<const Services> services,
              ResolveCaller resolve, Options options);
  ~SessionHost() override;

  bool handles(const Request& request) const override;
  std::optional<Response> refusal(const Request& request) const override;
  Response refusal_h2(const Request& request) const override;
  boost::asio::awaitable<void> run(boost::beast::tcp_stream& stream,
                                   boost::beast::flat_buffer& buffer, Head head, bool from_network,
                                   DeviceSeen seen) override;
  boost::asio::awaitable<void> run(boost::beast::ssl_stream<boost::beast::tcp_stream>& stream,
                                   boost::beast::flat_buffer& buffer, Head head, bool from_network,
                                   DeviceSeen seen) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelpo::hub::realtime
