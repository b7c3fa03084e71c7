#pragma once

// Internal to the server files: an HTTP/1.1 connection's time limit on what it waits for.

#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <memory>

namespace kelpo::hub {

// The time within which what an HTTP/1.1 connection waits for next (a head, a body, an answer's
// write) must end, kept by one timer that is set again only when it goes off. Beast's own
// timeouts set a timer for each read and write and cancel it after, two trips through the
// reactor's timer queue and a wake-up of another thread for each request, which cost more than
// many answers; the limits here are a minute long and move on with every request, so the timer
// mostly finds its deadline moved and sleeps on. Once a deadline passes the socket is closed, as
// Beast's timeout does, and what waits on it ends with an error. Used only on the connection's
// strand, where its timer's handler runs too.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Deadline(boost::beast::tcp_stream& lowest);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  // What the connection waits for next must end within `limit` from now. When `answerable`, a
  // deadline that passes only cancels the socket's operations, so that the connection can still
  // be answered (a body that did not arrive in time: 408), and `expired` tells it.
  void after(Clock::duration limit, bool answerable = false);
  bool expired() const;
  // No limit from here (a handler runs, or the connection is handed to a part with limits of
  // its own).
  void never();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kelpo::hub
