#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Looking the paired hub up again when it cannot be reached. One browse serves every caller
// that needs it at the time: a request or realtime socket that finds the hub gone joins the
// browse in flight, or starts one when none runs, and all of them get that browse's result. A
// browse blocks a thread for its whole window, so one each would queue behind the pool's few
// threads (a dozen failing requests took six windows); and every caller asks the same question,
// where the hub with this id answers now, of the same network at the same time.
namespace kelpo::client::relay {

using tcp = boost::asio::ip::tcp;

// Looks the hub up by id on the network; blocks its thread (a DNS-SD browse). Nothing when the
// hub was not found or has no address.
using Browse = std::function<std::optional<tcp::endpoint>(const std::string& hub_id)>;

class Rediscovery {
 public:
  // `blocking` runs the browse; it is the endpoint's pool and outlives every browse, since a
  // browse runs only while a caller waits for it and a waiting caller keeps the runtime alive.
  Rediscovery(Browse browse, std::string hub_id,
              std::optional<boost::asio::thread_pool::executor_type> blocking)
      : browse_(std::move(browse)), hub_id_(std::move(hub_id)), blocking_(blocking) {}

  // The address the browse in flight (or a new one) found, handed to the caller's own executor;
  // `found` runs first, once per browse, on the browse's thread. Nothing without a browse or a
  // pool. Any thread.
  boost::asio::awaitable<std::optional<tcp::endpoint>> find(
      std::function<void(const tcp::endpoint&)> found);

  // Callers waiting for the browse in flight (for tests and a stop that wants to know).
  std::size_t waiting() const;

 private:
  using Waiter = std::move_only_function<void(std::optional<tcp::endpoint>)>;
  void run_browse(std::function<void(const tcp::endpoint&)> found);

  Browse browse_;
  std::string hub_id_;
  std::optional<boost::asio::thread_pool::executor_type> blocking_;
  mutable std::mutex mutex_;
  bool running_ = false;
  std::vector<Waiter> waiting_;
};

}  // namespace kelpo::client::relay
