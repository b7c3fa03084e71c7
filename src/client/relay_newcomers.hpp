#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <list>
#include <memory>
#include <mutex>

// The interface's connections that have sent no request yet, oldest first. When every place of
// the endpoint is taken and another connection waits to be accepted, the oldest of them is
// closed to make room: connections that say nothing cannot hold the endpoint shut for their
// whole wait, again and again, while a connection that asks at once is never the oldest for
// long. Thread-safe: each connection runs on its own strand, the accept loop on another.
namespace kelpo::client::relay {

class Newcomers : public std::enable_shared_from_this<Newcomers> {
  struct Entry;

 public:
  // A connection's place on the list, from its accept until its first head has come or it ends.
  // Used and dropped on the connection's strand.
  class Ticket {
   public:
    Ticket(Ticket&&) noexcept = default;
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket() { leave(); }

    // The connection's first head has come: it leaves the list. False when it was chosen to make
    // room first; its socket is being closed, and the connection ends.
    bool heard();

   private:
    friend class Newcomers;
    Ticket(std::shared_ptr<Newcomers> list, std::shared_ptr<Entry> entry)
        : list_(std::move(list)), entry_(std::move(entry)) {}
    bool leave();
    std::shared_ptr<Newcomers> list_;
    std::shared_ptr<Entry> entry_;
  };

  static std::shared_ptr<Newcomers> make() { return std::shared_ptr<Newcomers>(new Newcomers()); }

  // Puts a connection just accepted at the end of the list. On `socket`'s strand, which is its
  // executor; the socket must outlive the ticket.
  Ticket join(boost::asio::ip::tcp::socket& socket);

  // Takes the oldest connection off the list and closes its socket on its strand; false when
  // the list is empty. Any thread.
  bool close_oldest();

 private:
  Newcomers() = default;
  std::mutex mutex_;
  std::list<std::shared_ptr<Entry>> oldest_first_;
};

}  // namespace kelpo::client::relay
