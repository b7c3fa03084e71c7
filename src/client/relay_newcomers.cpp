#include "client/relay_newcomers.hpp"

#include <boost/asio/post.hpp>

namespace kelpo::client::relay {

struct Newcomers::Entry {
  boost::asio::any_io_executor strand;
  // On the strand only; null once the ticket has gone or its connection was heard.
  boost::asio::ip::tcp::socket* socket;
  // Under the list's mutex: whether it is still on the list, and where.
  bool listed = true;
  std::list<std::shared_ptr<Entry>>::iterator at;
};

Newcomers::Ticket Newcomers::join(boost::asio::ip::tcp::socket& socket) {
  auto entry = std::make_shared<Entry>();
  entry->strand = socket.get_executor();
  entry->socket = &socket;
  std::lock_guard lock(mutex_);
  entry->at = oldest_first_.insert(oldest_first_.end(), entry);
  return Ticket(shared_from_this(), std::move(entry));
}

bool Newcomers::close_oldest() {
  std::shared_ptr<Entry> oldest;
  {
    std::lock_guard lock(mutex_);
    if (oldest_first_.empty()) return false;
    oldest = std::move(oldest_first_.front());
    oldest_first_.pop_front();
    oldest->listed = false;
  }
  // The connection may have heard its head meanwhile; then it sees that it was chosen, and ends.
  boost::asio::post(oldest->strand, [oldest] {
    if (oldest->socket == nullptr) return;
    boost::system::error_code ignored;
    oldest->socket->close(ignored);
  });
  return true;
}

bool Newcomers::Ticket::heard() { return leave(); }

bool Newcomers::Ticket::leave() {
  if (!entry_) return false;
  entry_->socket = nullptr;
  bool was_listed = false;
  {
    std::lock_guard lock(list_->mutex_);
    was_listed = entry_->listed;
    if (was_listed) list_->oldest_first_.erase(entry_->at);
    entry_->listed = false;
  }
  entry_.reset();
  return was_listed;
}

}  // namespace kelpo::client::relay
