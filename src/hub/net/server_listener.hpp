#pragma once

// Internal to the server files: the runtime's threads and one listener's state, which the
// listener (server.cpp) and its connections' sessions (server_session.cpp) share.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "hub/net/connection_budget.hpp"
#include "hub/net/server.hpp"
#include "hub/net/server_connection.hpp"
#include "hub/net/server_h2.hpp"
#include "hub/net/websocket_host.hpp"

namespace kelpo::hub {

// A full network listener's refusals and evictions are told once for each burst of them; a
// burst ends after this long without one.
inline constexpr auto kCrowdedQuiet = std::chrono::seconds(10);

struct ServerRuntime::Impl {
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
  // Runs on threads of its own (`handler_threads`, attached to it) so that they carry a name.
  boost::asio::thread_pool handlers{0};
  std::vector<std::thread> io_threads;
  std::vector<std::thread> handler_threads;
  // How many more I/O threads may run a handler now. One I/O thread never does, so sockets are
  // served whatever the handlers block on.
  std::atomic<std::size_t> inline_room;

  Impl(std::size_t io_count, std::size_t handler_count);
  ~Impl();

  // An exception thrown by an I/O handler (a step of some connection's read, say) leaves
  // io_context::run on its thread. The connection of that handler is destroyed with it; the
  // thread logs it once and runs on for every other connection.
  void run_io();
};

struct ListenerState : std::enable_shared_from_this<ListenerState> {
  ServerRuntime::Impl& runtime;
  boost::asio::strand<boost::asio::io_context::executor_type> strand;
  boost::asio::ip::tcp::acceptor acceptor;
  boost::asio::steady_timer accept_pause;
  Dispatch dispatch;
  std::shared_ptr<WebSocketHost> websocket;
  std::shared_ptr<boost::asio::ssl::context> tls;

  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::shared_ptr<Connection>> connections;
  // The network listener's bound on its connections; none on the loopback listener.
  std::optional<ConnectionBudget> budget;
  // The devices' last addresses, told before the budget was made (see Listener::hint_addresses).
  std::vector<std::pair<std::string, std::string>> hinted_before;
  // The connections the budget counts, by their entry there.
  std::map<ConnectionBudget::Id, std::weak_ptr<Connection>> counted;
  BurstLog crowding{kCrowdedQuiet};
  const ServerLimits limits;
  // The body bytes the requests of this listener hold while not complete, by connection, device
  // and address.
  std::shared_ptr<h2::HeldBodies> held_bodies;
  // Bodies that did not arrive in time are told once for each burst of them (408s).
  BurstLog late_bodies{kCrowdedQuiet};
  bool accepting = false;

  ListenerState(ServerRuntime::Impl& rt, ServerLimits server_limits)
      : runtime(rt),
        strand(boost::asio::make_strand(rt.io)),
        acceptor(strand),
        accept_pause(strand),
        limits(server_limits),
        held_bodies(std::make_shared<h2::HeldBodies>(server_limits.bodies)) {}

  // The connection an accepted socket becomes, or nothing when the budget leaves it no place.
  // Defined beside the accept loop, its one caller.
  template <class Socket>
  std::shared_ptr<Connection> admit(const Socket& socket);

  void add(const std::shared_ptr<Connection>& c);
  // The connections that proved a revoked device's token give up their places at once and end
  // (see Connection::close_soon).
  void drop_device(const std::string& device);
  // The devices' addresses learned before this start (address, device id); kept until the
  // budget is made when it is not yet.
  void hint(const std::vector<std::pair<std::string, std::string>>& sightings);
  void remove(const std::shared_ptr<Connection>& c);
  void close_acceptor();
  // A request's body did not all arrive within the limit: it is answered 408, and the log tells
  // once for each burst of them, with what the unfinished bodies hold. Called from any thread.
  void tell_late_body();

 private:
  // Gives up a connection the budget chose; it is closed at once when tracked already, else as
  // soon as it is. Called under the lock.
  void evict(ConnectionBudget::Id id);

  // A full listener refuses newcomers or closes idle connections for them, all the time under a
  // flood: one line tells each burst of that. Called under the lock.
  void tell_crowding(const ConnectionBudget::Verdict& verdict);
};

}  // namespace kelpo::hub
