#include "client/discovery.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "core/dns/txt.hpp"

namespace kelpo::client::discover {

namespace dns = core::dns;
using boost::asio::ip::address;

namespace {

const dns::Name& service_name() {
  static const dns::Name name = *dns::Name::parse(kServiceType);
  return name;
}

bool valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// A TXT value as text: absent gives nothing, present without a value or not UTF-8 gives "".
std::optional<std::string> txt_text(const dns::TxtRecord& txt, std::string_view key) {
  auto value = dns::txt_value(txt, key);
  if (!value) return std::nullopt;
  if (!valid_utf8(*value)) return std::string();
  return value;
}

// IPv4 before IPv6; within a family, the address bytes as one big-endian number.
bool address_less(const address& a, const address& b) {
  if (a.is_v4() != b.is_v4()) return a.is_v4();
  if (a.is_v4()) return a.to_v4().to_bytes() < b.to_v4().to_bytes();
  return a.to_v6().to_bytes() < b.to_v6().to_bytes();
}

}  // namespace

std::uint32_t parse_api(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

core::json::Json to_json(const DiscoveredHub& hub) {
  auto object = core::json::Json::document_object();
  object["id"] = hub.id;
  object["name"] = hub.name;
  auto addresses = core::json::Json::array();
  for (const auto& a : hub.addresses) addresses.push_back(a.to_string());
  object["addresses"] = std::move(addresses);
  object["port"] = hub.port;
  object["fingerprint"] = hub.fingerprint;
  object["api"] = hub.api;
  return object;
}

core::json::Json to_json(const std::vector<DiscoveredHub>& hubs) {
  auto list = core::json::Json::array();
  for (const auto& hub : hubs) list.push_back(to_json(hub));
  return list;
}

void HubCollector::add(const ResolvedService& service) {
  auto id = txt_text(service.txt, "id");
  if (!id) return;
  DiscoveredHub hub;
  hub.id = std::move(*id);
  hub.name = txt_text(service.txt, "name").value_or("");
  hub.addresses = service.addresses;
  std::sort(hub.addresses.begin(), hub.addresses.end(), address_less);
  hub.port = service.port;
  hub.fingerprint = txt_text(service.txt, "fp").value_or("");
  hub.api = parse_api(txt_text(service.txt, "api").value_or(""));

  auto at =
      std::lower_bound(by_id_.begin(), by_id_.end(), hub.id,
                       [](const DiscoveredHub& h, const std::string& id) { return h.id < id; });
  if (at != by_id_.end() && at->id == hub.id) {
    *at = std::move(hub);
  } else if (by_id_.size() < kMaxHubs) {
    by_id_.insert(at, std::move(hub));
  }
}

std::vector<DiscoveredHub> HubCollector::hubs() const {
  auto out = by_id_;
  std::stable_sort(out.begin(), out.end(),
                   [](const DiscoveredHub& a, const DiscoveredHub& b) { return a.name < b.name; });
  return out;
}

BrowseCache::Instance* BrowseCache::instance(const dns::Name& name, bool create) {
  for (auto& i : instances_) {
    if (i.name == name) return &i;
  }
  if (!create || instances_.size() >= kMaxEntries) return nullptr;
  instances_.push_back(Instance{name, std::nullopt, std::nullopt});
  return &instances_.back();
}

BrowseCache::Host* BrowseCache::host(const dns::Name& name, bool create) {
  for (auto& h : hosts_) {
    if (h.name == name) return &h;
  }
  if (!create || hosts_.size() >= kMaxEntries) return nullptr;
  hosts_.push_back(Host{name, {}});
  return &hosts_.back();
}

std::optional<ResolvedService> BrowseCache::resolved(const Instance& instance) const {
  if (!instance.srv || !instance.txt) return std::nullopt;
  for (const auto& h : hosts_) {
    if (h.name == instance.srv->target && !h.addresses.empty()) {
      return ResolvedService{*instance.txt, h.addresses, instance.srv->port};
    }
  }
  return std::nullopt;
}

std::vector<ResolvedService> BrowseCache::add(const dns::Message& message) {
  if (!message.is_response()) return {};
  std::vector<const dns::Name*> touched_instances;
  std::vector<const dns::Name*> touched_hosts;
  auto take = [&](const dns::Record& record) {
    const bool goodbye = record.ttl == 0;
    if (const auto* ptr = std::get_if<dns::PtrRecord>(&record.data)) {
      if (!(record.name == service_name())) return;
      if (goodbye) {
        std::erase_if(instances_, [&](const Instance& i) { return i.name == ptr->target; });
      } else if (instance(ptr->target, true) != nullptr) {
        touched_instances.push_back(&ptr->target);
      }
    } else if (const auto* srv = std::get_if<dns::SrvRecord>(&record.data)) {
      if (auto* i = instance(record.name, false)) {
        i->srv = goodbye ? std::nullopt : std::optional(*srv);
        touched_instances.push_back(&record.name);
      }
    } else if (const auto* txt = std::get_if<dns::TxtRecord>(&record.data)) {
      if (auto* i = instance(record.name, false)) {
        i->txt = goodbye ? std::nullopt : std::optional(*txt);
        touched_instances.push_back(&record.name);
      }
    } else if (std::holds_alternative<dns::ARecord>(record.data) ||
               std::holds_alternative<dns::AaaaRecord>(record.data)) {
      address a;
      if (const auto* v4 = std::get_if<dns::ARecord>(&record.data)) {
        a = boost::asio::ip::address_v4(v4->address);
      } else {
        a = boost::asio::ip::address_v6(std::get<dns::AaaaRecord>(record.data).address);
      }
      auto* h = host(record.name, !goodbye);
      if (h == nullptr) return;
      // A flushing record replaces what the host had: it moved to this address.
      if (record.cache_flush && !goodbye) h->addresses.clear();
      std::erase(h->addresses, a);
      if (!goodbye && h->addresses.size() < kMaxAddresses) h->addresses.push_back(a);
      touched_hosts.push_back(&record.name);
    }
  };
  // Instances first (PTR creates them), so SRV/TXT/addresses of the same message find them.
  for (const auto* section : {&message.answers, &message.additionals}) {
    for (const auto& r : *section) {
      if (std::holds_alternative<dns::PtrRecord>(r.data)) take(r);
    }
  }
  for (const auto* section : {&message.answers, &message.additionals}) {
    for (const auto& r : *section) {
      if (!std::holds_alternative<dns::PtrRecord>(r.data)) take(r);
    }
  }

  std::vector<ResolvedService> out;
  for (const auto& i : instances_) {
    bool touched = std::any_of(touched_instances.begin(), touched_instances.end(),
                               [&](const dns::Name* n) { return *n == i.name; });
    if (!touched && i.srv) {
      touched = std::any_of(touched_hosts.begin(), touched_hosts.end(),
                            [&](const dns::Name* n) { return *n == i.srv->target; });
    }
    if (!touched) continue;
    if (auto r = resolved(i)) out.push_back(std::move(*r));
  }
  return out;
}

dns::Message BrowseCache::query() const {
  dns::Message m;
  m.questions.push_back(dns::Question{service_name(), static_cast<std::uint16_t>(dns::Type::ptr)});
  for (const auto& i : instances_) {
    if (!i.srv) m.questions.push_back({i.name, static_cast<std::uint16_t>(dns::Type::srv)});
    if (!i.txt) m.questions.push_back({i.name, static_cast<std::uint16_t>(dns::Type::txt)});
    if (i.srv && !resolved(i)) {
      m.questions.push_back({i.srv->target, static_cast<std::uint16_t>(dns::Type::a)});
    }
  }
  return m;
}

namespace {

constexpr std::size_t kMaxDatagram = 9000;

class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The IPv4 addresses of the interfaces that are up and can multicast.
std::vector<in_addr> multicast_interfaces() {
  std::vector<in_addr> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_MULTICAST) == 0) continue;
    out.push_back(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr);
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace

std::expected<std::vector<DiscoveredHub>, std::string> find_hubs(std::chrono::milliseconds window,
                                                                 BrowseOptions options) {
  using clock = std::chrono::steady_clock;
  Socket socket;
  if (socket.fd() < 0) return std::unexpected(errno_text("cannot open a UDP socket"));
  const int on = 1;
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The hub's own responder, or a system daemon, may hold the port on this machine too.
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(options.port);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    return std::unexpected(
        errno_text(("cannot bind UDP port " + std::to_string(options.port)).c_str()));
  }
  const unsigned char ttl = 255;
  const unsigned char loop = 1;
  ::setsockopt(socket.fd(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  ::setsockopt(socket.fd(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
  in_addr group{};
  ::inet_pton(AF_INET, "224.0.0.251", &group);
  const auto interfaces = multicast_interfaces();
  for (const auto& iface : interfaces) {
    ip_mreq join{group, iface};
    ::setsockopt(socket.fd(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join);
  }

  BrowseCache cache;
  HubCollector collector;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(options.port);
  to.sin_addr = group;
  auto ask = [&] {
    auto wire = dns::encode(cache.query());
    if (!wire) return;
    if (interfaces.empty()) {
      ::sendto(socket.fd(), wire->data(), wire->size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to);
    }
    for (const auto& iface : interfaces) {
      ::setsockopt(socket.fd(), IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface);
      ::sendto(socket.fd(), wire->data(), wire->size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to);
    }
  };

  const auto deadline = clock::now() + window;
  // Ask at once, then again after 1 s and every 2 s after that, so a lost datagram or a hub that
  // comes up during the window is still heard (RFC 6762 section 5.2 spaces questions likewise).
  auto next_question = clock::now();
  auto gap = std::chrono::milliseconds(1000);
  std::vector<char> buffer(kMaxDatagram);
  for (;;) {
    const auto now = clock::now();
    if (now >= deadline) break;
    if (now >= next_question) {
      ask();
      next_question = now + gap;
      gap = std::chrono::milliseconds(2000);
    }
    const auto wake = std::min(deadline, next_question);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
    pollfd p{socket.fd(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(wait, 1)));
    if (ready <= 0) continue;
    const auto got = ::recv(socket.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got <= 0) continue;
    auto message = dns::decode(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    if (!message) continue;
    for (const auto& service : cache.add(*message)) collector.add(service);
  }
  return collector.hubs();
}

}  // namespace kelpo::client::discover
