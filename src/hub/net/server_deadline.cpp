#include "hub/net/server_deadline.hpp"

#include <boost/asio/steady_timer.hpp>

#include <cstdint>

namespace kelpo::hub {

struct Deadline::State : std::enable_shared_from_this<State> {
  explicit State(boost::beast::tcp_stream& stream)
      : lowest(&stream), timer(stream.get_executor()) {}

  boost::beast::tcp_stream* lowest;  // null once the deadline's owner is gone
  boost::asio::steady_timer timer;
  Clock::time_point due = Clock::time_point::max();
  bool answerable = false;
  bool expired = false;
  bool waiting = false;
  // Which wait of the timer is the current one: a wait cancelled to wait for less is stale.
  std::uint64_t wait = 0;

  void arm() {
    waiting = true;
    timer.expires_at(due);
    timer.async_wait([self = shared_from_this(), mine = ++wait](const boost::system::error_code&) {
      self->went_off(mine);
    });
  }

  void went_off(std::uint64_t which) {
    if (which != wait || lowest == nullptr) return;
    waiting = false;
    if (due == Clock::time_point::max()) return;  // rests until a limit is set again
    if (Clock::now() < due) {                     // moved on since the timer was set
      arm();
      return;
    }
    due = Clock::time_point::max();
    if (answerable) {
      expired = true;
      lowest->cancel();
    } else {
      lowest->close();
    }
  }
};

Deadline::Deadline(boost::beast::tcp_stream& lowest) : state_(std::make_shared<State>(lowest)) {}

Deadline::~Deadline() {
  state_->lowest = nullptr;
  state_->timer.cancel();
}

void Deadline::after(Clock::duration limit, bool answerable) {
  state_->due = Clock::now() + limit;
  state_->answerable = answerable;
  state_->expired = false;
  if (!state_->waiting || state_->due < state_->timer.expiry()) state_->arm();
}

void Deadline::never() { state_->due = Clock::time_point::max(); }

bool Deadline::expired() const { return state_->expired; }

}  // namespace kelpo::hub
