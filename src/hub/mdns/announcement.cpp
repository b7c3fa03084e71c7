#include "hub/mdns/announcement.hpp"

#include <condition_variable>
#include <iostream>
#include <mutex>

#include "core/dns/txt.hpp"
#include "core/thread_name.hpp"

namespace kelpo::hub::mdns {

std::string hub_suffix(std::string_view hub_id) {
  return std::string(hub_id.size() > 8 ? hub_id.substr(hub_id.size() - 8) : hub_id);
}

std::string instance_label(std::string_view restaurant_name, std::string_view suffix) {
  const std::string tail = " (" + std::string(suffix) + ")";
  const std::size_t room =
      tail.size() < dns::kMaxLabelBytes ? dns::kMaxLabelBytes - tail.size() : 0;
  return std::string(dns::cut_utf8(restaurant_name, room)) + tail;
}

Service hub_service(std::string_view hub_id, std::string_view restaurant_name, std::uint16_t port,
                    std::string_view fingerprint) {
  const std::string suffix = hub_suffix(hub_id);
  Service service;
  service.type = *dns::Name::parse(kServiceType);
  service.instance = service.type.child(instance_label(restaurant_name, suffix));
  service.host = dns::Name::parse("local")->child(
      std::string(dns::cut_utf8("kelpo-" + suffix, dns::kMaxLabelBytes)));
  service.port = port;
  // The keys are fixed printable ASCII, so building the record cannot fail.
  service.txt = *dns::make_txt({{"v", "1"},
                                {"id", std::string(hub_id)},
                                {"name", std::string(restaurant_name)},
                                {"api", "1"},
                                {"fp", std::string(fingerprint.substr(0, 16))}});
  return service;
}

std::expected<std::unique_ptr<Announcer>, std::string> Announcer::start(std::string hub_id,
                                                                        std::string restaurant_name,
                                                                        std::uint16_t port,
                                                                        std::string fingerprint,
                                                                        Responder::Config config) {
  auto responder = Responder::start(std::move(config));
  if (!responder) return std::unexpected(responder.error());
  return start(std::move(hub_id), std::move(restaurant_name), port, std::move(fingerprint),
               std::move(*responder));
}

std::expected<std::unique_ptr<Announcer>, std::string> Announcer::start(
    std::string hub_id, std::string restaurant_name, std::uint16_t port, std::string fingerprint,
    std::unique_ptr<ServiceRegistry> registry) {
  std::unique_ptr<Announcer> announcer(
      new Announcer(std::move(registry), std::move(hub_id), port, std::move(fingerprint)));
  auto service = hub_service(announcer->hub_id_, restaurant_name, port, announcer->fingerprint_);
  if (auto added = announcer->registry_->add(service); !added) {
    return std::unexpected(added.error());
  }
  announcer->name_ = std::move(restaurant_name);
  announcer->full_name_ = std::move(service.instance);
  return announcer;
}

Announcer::Announcer(std::unique_ptr<ServiceRegistry> registry, std::string hub_id,
                     std::uint16_t port, std::string fingerprint)
    : registry_(std::move(registry)),
      hub_id_(std::move(hub_id)),
      port_(port),
      fingerprint_(std::move(fingerprint)) {}

Announcer::~Announcer() {
  if (name_) registry_->remove(full_name_, std::chrono::milliseconds(500));
}

bool Announcer::register_as(const std::string& restaurant_name) {
  auto service = hub_service(hub_id_, restaurant_name, port_, fingerprint_);
  if (!registry_->add(service)) return false;
  name_ = restaurant_name;
  full_name_ = std::move(service.instance);
  return true;
}

void Announcer::set_name(const std::string& restaurant_name) {
  if (name_ == restaurant_name) return;
  if (name_) {
    registry_->remove(full_name_, std::chrono::milliseconds(0));
    name_.reset();
  }
  register_as(restaurant_name);
}

std::optional<std::string> Announcer::announced_name() const { return name_; }

struct AnnouncementTask::State {
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
};

AnnouncementTask::AnnouncementTask(IdentityReader read_identity, std::uint16_t port,
                                   std::string fingerprint, Options options)
    : state_(std::make_shared<State>()) {
  thread_ = std::thread([state = state_, read_identity = std::move(read_identity), port,
                         fingerprint = std::move(fingerprint), options = std::move(options)] {
    core::name_this_thread("kelpo-announce");
    auto identity = read_identity();
    if (!identity) return;
    auto announcer = Announcer::start(identity->hub_id, identity->restaurant_name, port,
                                      fingerprint, options.responder);
    if (!announcer) {
      std::cerr << "mDNS advertising off: " << announcer.error() << std::endl;
      return;
    }
    std::unique_lock lock(state->mutex);
    while (!state->stopping) {
      lock.unlock();
      if (auto now = read_identity()) (*announcer)->set_name(now->restaurant_name);
      lock.lock();
      state->wake.wait_for(lock, options.period, [&] { return state->stopping; });
    }
    lock.unlock();
    announcer->reset();  // withdraws before the task counts as ended
  });
}

AnnouncementTask::~AnnouncementTask() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace kelpo::hub::mdns
