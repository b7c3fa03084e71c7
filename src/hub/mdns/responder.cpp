#include "hub/mdns/responder.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstring>
#include <future>
#include <thread>

#include "core/thread_name.hpp"

namespace kelpo::hub::mdns {

namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {

const asio::ip::address_v4 kGroup = asio::ip::make_address_v4("224.0.0.251");
constexpr std::size_t kMaxDatagram = 9000;  // RFC 6762 section 17

asio::ip::address_v4 to_asio(const Ipv4& a) { return asio::ip::address_v4(a); }

}  // namespace

struct Responder::Impl : std::enable_shared_from_this<Responder::Impl> {
  explicit Impl(Config c) : config(std::move(c)), socket(io), rescan_timer(io) {}

  Config config;
  asio::io_context io;
  udp::socket socket;
  asio::steady_timer rescan_timer;
  std::vector<std::shared_ptr<asio::steady_timer>> announce_timers;
  std::thread thread;
  std::vector<Service> services;
  std::vector<NetworkInterface> interfaces;  // joined, with their current addresses
  std::vector<char> buffer = std::vector<char>(kMaxDatagram);

  std::expected<void, std::string> open() {
    boost::system::error_code ec;
    socket.open(udp::v4(), ec);
    if (ec) return std::unexpected("cannot open a UDP socket: " + ec.message());
    socket.set_option(udp::socket::reuse_address(true), ec);
    const int on = 1;
    // Other responders on this machine (a system daemon, a browser) may hold port 5353 too.
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    // Tells on which interface each datagram arrived, to answer with that link's address.
    ::setsockopt(socket.native_handle(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    socket.bind(udp::endpoint(asio::ip::address_v4::any(), config.port), ec);
    if (ec) {
      return std::unexpected("cannot bind UDP port " + std::to_string(config.port) + ": " +
                             ec.message());
    }
    if (config.multicast) {
      socket.set_option(asio::ip::multicast::hops(255), ec);
      socket.set_option(asio::ip::multicast::enable_loopback(true), ec);
    }
    return {};
  }

  void begin() {
    rescan();
    receive();
    thread = std::thread([self = shared_from_this()] {
      core::name_this_thread("kelpo-mdns");
      self->io.run();
    });
  }

  void stop() {
    asio::post(io, [this] {
      boost::system::error_code ec;
      rescan_timer.cancel();
      for (auto& timer : announce_timers) timer->cancel();
      socket.close(ec);
    });
    if (thread.joinable()) thread.join();
  }

  std::vector<Ipv4> all_addresses() const {
    std::vector<Ipv4> addresses;
    for (const auto& i : interfaces) addresses.push_back(i.address);
    return addresses;
  }

  // Joins the group on interfaces that came up and re-announces when addresses changed.
  void rescan() {
    if (config.multicast) {
      auto now = config.interfaces();
      for (const auto& iface : now) {
        const bool known = std::any_of(interfaces.begin(), interfaces.end(),
                                       [&](const auto& i) { return i.index == iface.index; });
        if (!known) {
          boost::system::error_code ec;
          socket.set_option(asio::ip::multicast::join_group(kGroup, to_asio(iface.address)), ec);
        }
      }
      const bool changed = now != interfaces;
      interfaces = std::move(now);
      if (changed) {
        for (const auto& s : services) send_multicast(announcement(s, all_addresses(), false));
      }
    }
    rescan_timer.expires_after(config.rescan);
    rescan_timer.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (!ec) self->rescan();
    });
  }

  void send_to(const dns::Message& message, const udp::endpoint& to) {
    auto wire = dns::encode(message);
    if (!wire) return;
    boost::system::error_code ec;
    socket.send_to(asio::buffer(*wire), to, 0, ec);
  }

  // Sends on one interface, or on every joined interface when `only` is null. Each interface
  // gets only its own addresses in address records.
  void send_multicast(const dns::Message& message, const NetworkInterface* only = nullptr) {
    if (!config.multicast) return;
    const udp::endpoint group(kGroup, kMdnsPort);
    for (const auto& iface : interfaces) {
      if (only != nullptr && iface.index != only->index) continue;
      boost::system::error_code ec;
      socket.set_option(asio::ip::multicast::outbound_interface(to_asio(iface.address)), ec);
      if (!ec) send_to(message, group);
    }
  }

  void announce(const Service& service, int times_left) {
    send_multicast(announcement(service, all_addresses(), false));
    if (times_left <= 1) return;
    std::erase_if(announce_timers, [](const auto& t) {
      return t->expiry() <= asio::steady_timer::clock_type::now();
    });
    auto timer = std::make_shared<asio::steady_timer>(io, config.announce_gap);
    announce_timers.push_back(timer);
    timer->async_wait([self = shared_from_this(), timer, instance = service.instance,
                       times_left](boost::system::error_code ec) {
      if (ec) return;
      for (const auto& s : self->services) {
        if (s.instance == instance) self->announce(s, times_left - 1);
      }
    });
  }

  void receive() {
    socket.async_wait(udp::socket::wait_read,
                      [self = shared_from_this()](boost::system::error_code ec) {
                        if (ec) return;
                        self->read_one();
                        self->receive();
                      });
  }

  void read_one() {
    sockaddr_in from{};
    iovec iov{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(socket.native_handle(), &msg, MSG_DONTWAIT);
    if (got <= 0 || (msg.msg_flags & MSG_TRUNC)) return;
    unsigned arrival_index = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        arrival_index = static_cast<unsigned>(info.ipi_ifindex);
      }
    }
    auto query = dns::decode(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    if (!query || query->is_response() || services.empty()) return;

    const udp::endpoint source(asio::ip::address_v4(ntohl(from.sin_addr.s_addr)),
                               ntohs(from.sin_port));
    const NetworkInterface* arrival = nullptr;
    for (const auto& i : interfaces) {
      if (i.index == arrival_index) arrival = &i;
    }
    // Answer with the addresses of the link the query came over; from elsewhere (loopback,
    // an interface not joined) with every address the machine has.
    std::vector<Ipv4> addresses;
    if (arrival != nullptr) {
      addresses.push_back(arrival->address);
    } else {
      addresses = config.multicast ? all_addresses() : addresses_without_multicast();
    }

    const bool legacy = source.port() != kMdnsPort;
    auto response = answer(*query, services, addresses, QueryOrigin{legacy});
    if (!response) return;
    const bool wants_unicast =
        std::any_of(query->questions.begin(), query->questions.end(),
                    [](const dns::Question& q) { return q.unicast_response; });
    if (legacy || wants_unicast || !config.multicast) {
      send_to(*response, source);
    } else {
      send_multicast(*response, arrival);
    }
  }

  // Without multicast the interfaces are not kept; read them for the answer.
  std::vector<Ipv4> addresses_without_multicast() const {
    std::vector<Ipv4> addresses;
    for (const auto& i : config.interfaces()) addresses.push_back(i.address);
    return addresses;
  }

  template <typename F>
  auto run_on_io(F f, std::chrono::milliseconds timeout) -> std::optional<decltype(f())> {
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    auto future = task->get_future();
    asio::post(io, [task] { (*task)(); });
    if (future.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    return future.get();
  }
};

std::expected<std::unique_ptr<Responder>, std::string> Responder::start(Config config) {
  auto impl = std::make_shared<Impl>(std::move(config));
  if (auto ok = impl->open(); !ok) return std::unexpected(ok.error());
  impl->begin();
  return std::unique_ptr<Responder>(new Responder(std::move(impl)));
}

Responder::Responder(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Responder::~Responder() { impl_->stop(); }

std::uint16_t Responder::port() const {
  boost::system::error_code ec;
  return impl_->socket.local_endpoint(ec).port();
}

std::expected<void, std::string> Responder::add(Service service) {
  for (const auto* name : {&service.instance, &service.type, &service.host}) {
    if (auto ok = name->check(); !ok) return std::unexpected(ok.error());
  }
  if (auto wire = dns::encode(announcement(service, {}, false)); !wire) {
    return std::unexpected(wire.error());
  }
  auto added = impl_->run_on_io(
      [impl = impl_.get(), service]() -> std::expected<void, std::string> {
        for (const auto& s : impl->services) {
          if (s.instance == service.instance) {
            return std::unexpected("service " + service.instance.to_text() +
                                   " is already registered");
          }
        }
        impl->services.push_back(service);
        impl->announce(impl->services.back(), 2);
        return {};
      },
      std::chrono::seconds(5));
  if (!added) return std::unexpected("the responder did not answer");
  return *added;
}

bool Responder::remove(const dns::Name& instance, std::chrono::milliseconds timeout) {
  auto sent = impl_->run_on_io(
      [impl = impl_.get(), instance] {
        auto it = std::find_if(impl->services.begin(), impl->services.end(),
                               [&](const Service& s) { return s.instance == instance; });
        if (it == impl->services.end()) return true;
        impl->send_multicast(announcement(*it, {}, true));
        impl->services.erase(it);
        return true;
      },
      timeout);
  return sent.value_or(false);
}

}  // namespace kelpo::hub::mdns
