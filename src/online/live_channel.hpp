#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string_view>

#include "core/online/cloud_records.hpp"
#include "online/cloud_client.hpp"
#include "online/error.hpp"
#include "online/shared.hpp"

// One session of the live channel: a WebSocket speaking the Pusher protocol (version 7, client
// "kelpo-hub") to the link's channel server. It subscribes the link's private channel with an
// authorisation from the service, marks the link online once subscribed, hands the inbox and
// every pushed message to the intake one at a time (the dead letters of pushed messages kept
// and acknowledged together once the channel is quiet), pings, and notices a silent server. It
// never ends well: it returns the reason it ended. Runs on the supervisor's task; cancelling that
// task drops the connection without a close frame.
namespace kelpo::online {

// The call name under which the sessions' failures roll up in the log (`CallFailures`): the
// supervisor tells each end, a subscription that succeeds ends the run.
inline constexpr std::string_view kSessionCall = "session";

// How long opening the connection (TCP, TLS, WebSocket handshake) may take in all.
inline constexpr std::chrono::seconds kSocketOpenLimit{20};

boost::asio::awaitable<Error> run_socket(std::shared_ptr<Shared> shared, const CloudClient& client,
                                         const core::online::Link& link);

}  // namespace kelpo::online
