#include "hub/realtime/broadcast.hpp"

#include <algorithm>

namespace kelpo::hub::realtime {

namespace {

// What on_ready keeps for a receiver: its wake-up, and whether it is waiting for one (its last
// try_receive found nothing, or it has not received yet). A send wakes only waiting receivers,
// once per drain instead of once per frame, so a burst does not post a wake-up per frame to
// every session. Kept inside the std::function the receiver map holds.
struct Waiter {
  std::function<void()> notify;
  bool waiting = true;
  void operator()() const { notify(); }
};

Waiter* waiter_of(std::function<void()>& slot) { return slot.target<Waiter>(); }

}  // namespace

std::shared_ptr<Broadcast> Broadcast::create(std::size_t capacity) {
  return std::shared_ptr<Broadcast>(new Broadcast(capacity));
}

std::unique_ptr<Receiver> Broadcast::subscribe() {
  std::lock_guard lock(mutex_);
  std::unique_ptr<Receiver> receiver(
      new Receiver(shared_from_this(), first_index_ + frames_.size()));
  receivers_.emplace(receiver.get(), nullptr);
  return receiver;
}

void Broadcast::drop_front_until(std::uint64_t index) {
  while (first_index_ < index && !frames_.empty()) {
    frames_.pop_front();
    ++first_index_;
  }
}

bool Broadcast::send(EventFrame frame) {
  std::vector<std::function<void()>> notify;
  {
    std::lock_guard lock(mutex_);
    if (receivers_.empty() || closed_) return false;
    // Frames every receiver has taken are nobody's any more: held until the capacity pushed them
    // out, a quiet hub would keep the last thousand frames of a burst for good.
    std::uint64_t slowest = first_index_ + frames_.size();
    for (const auto& [receiver, slot] : receivers_)
      slowest = std::min(slowest, receiver->position_);
    drop_front_until(slowest);
    frames_.push_back(std::move(frame));
    if (frames_.size() > capacity_) drop_front_until(first_index_ + 1);
    for (auto& [receiver, slot] : receivers_) {
      Waiter* waiter = waiter_of(slot);
      if (waiter == nullptr || !waiter->waiting) continue;
      waiter->waiting = false;
      notify.push_back(waiter->notify);
    }
  }
  for (const auto& fn : notify) fn();
  return true;
}

void Broadcast::close() {
  std::vector<std::function<void()>> notify;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& [receiver, slot] : receivers_) {
      if (Waiter* waiter = waiter_of(slot)) notify.push_back(waiter->notify);
    }
  }
  for (const auto& fn : notify) fn();
}

std::size_t Broadcast::receiver_count() const {
  std::lock_guard lock(mutex_);
  return receivers_.size();
}

Receiver::Receiver(std::shared_ptr<Broadcast> channel, std::uint64_t position)
    : channel_(std::move(channel)), position_(position) {}

Receiver::~Receiver() {
  std::lock_guard lock(channel_->mutex_);
  auto& c = *channel_;
  c.receivers_.erase(this);
  // A receiver subscribed later starts after every frame held: with none left, none is needed.
  if (c.receivers_.empty()) {
    c.drop_front_until(c.first_index_ + c.frames_.size());
    c.frames_.shrink_to_fit();
  }
}

void Receiver::on_ready(std::function<void()> notify) {
  std::lock_guard lock(channel_->mutex_);
  auto& slot = channel_->receivers_[this];
  if (notify) {
    slot = Waiter{std::move(notify), true};
  } else {
    slot = nullptr;
  }
}

std::optional<Receiver::Item> Receiver::try_receive() {
  std::lock_guard lock(channel_->mutex_);
  auto& c = *channel_;
  if (position_ < c.first_index_) {
    const std::uint64_t missed = c.first_index_ - position_;
    position_ = c.first_index_;
    return Item(Lagged{missed});
  }
  const std::uint64_t end = c.first_index_ + c.frames_.size();
  if (position_ < end) {
    return Item(c.frames_[static_cast<std::size_t>(position_++ - c.first_index_)]);
  }
  if (c.closed_) return Item(Closed{});
  if (auto slot = c.receivers_.find(this); slot != c.receivers_.end()) {
    if (Waiter* waiter = waiter_of(slot->second)) waiter->waiting = true;
  }
  return std::nullopt;
}

}  // namespace kelpo::hub::realtime
