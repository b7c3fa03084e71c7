#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>

#include "online/shared.hpp"

// The link supervisor: runs one live session after another while the hub is linked. After each
// session it clears the online flag, tells the service the hub is offline (at most 3 s), logs
// why the session ended (rolled up under "session" while sessions keep failing, as the periodic
// calls' failures are) and waits 1, 2, 4, … 60 s (back to 1 s after a session that lasted more
// than a minute). A 401 from the service unlinks the hub and ends the supervisor; so does a link
// that is gone or cannot be read.
namespace kelpo::online {

inline constexpr std::chrono::seconds kFirstWait{1};
inline constexpr std::chrono::seconds kLongestWait{60};
inline constexpr std::chrono::seconds kOfflineHeartbeatLimit{3};

boost::asio::awaitable<void> supervise(std::shared_ptr<Shared> shared, StopFlag stop);

// Starts the supervisor unless one is running.
void ensure_supervisor(const std::shared_ptr<Shared>& shared);

// Cancels the supervisor and the delayed menu sync, then clears the online flag.
void stop_tasks(Shared& shared);

// The heartbeat "offline", abandoned when `bound` has slept `limit`; its outcome does not
// matter.
boost::asio::awaitable<void> offline_heartbeat(const CloudClient& client, Sleeper& bound,
                                               std::chrono::milliseconds limit);

}  // namespace kelpo::online
