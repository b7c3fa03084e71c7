#pragma once

// A blocking HTTP/2 client by prior knowledge over a loopback socket, on nghttp2's client
// session, for tests of the hub's server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hub/loopback_socket.hpp"

namespace kelpo::hub::testing {

class H2Client {
 public:
  struct Reply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool closed = false;           // the stream has ended, one way or another
    std::uint32_t reset_code = 0;  // the error code of the stream's close
    bool has_header(const std::string& name) const {
      return std::ranges::any_of(headers, [&](const auto& h) { return h.first == name; });
    }
  };

  // Over TLS (trusting any certificate) from the loopback address `source`, when given.
  struct Tls {
    const char* source = nullptr;
  };

  explicit H2Client(std::uint16_t port, std::optional<Tls> tls = std::nullopt) {
    const auto socket = connect_loopback(port, tls ? tls->source : nullptr);
    fd_ = socket.fd;
    connected_ = socket.connected;
    if (tls && connected_) {
      tls_context_ = SSL_CTX_new(TLS_client_method());
      ssl_ = SSL_new(tls_context_);
      SSL_set_fd(ssl_, fd_);
      connected_ = SSL_connect(ssl_) == 1;
    }
    nghttp2_session_callbacks* cbs = nullptr;
    nghttp2_session_callbacks_new(&cbs);
    nghttp2_session_callbacks_set_on_header_callback(cbs, &H2Client::on_header);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cbs, &H2Client::on_data);
    nghttp2_session_callbacks_set_on_stream_close_callback(cbs, &H2Client::on_close);
    nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, &H2Client::on_frame);
    nghttp2_session_client_new(&session_, cbs, this);
    nghttp2_session_callbacks_del(cbs);
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, nullptr, 0);
  }
  ~H2Client() {
    nghttp2_session_del(session_);
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (tls_context_ != nullptr) SSL_CTX_free(tls_context_);
    ::close(fd_);
  }
  H2Client(const H2Client&) = delete;
  H2Client& operator=(const H2Client&) = delete;

  bool connected() const { return connected_; }

  // Opens a stream; a body, when given, is sent as DATA (with a content-length field only when
  // `declare_length`).
  // A non-empty `trailer` follows the body as a last HEADERS frame. The last `held_back` bytes
  // of the body are never sent: the request stays unfinished.
  std::int32_t submit(const std::string& method, const std::string& path,
                      std::vector<std::pair<std::string, std::string>> fields = {},
                      std::optional<std::string> body = std::nullopt, bool declare_length = true,
                      std::vector<std::pair<std::string, std::string>> trailer = {},
                      std::size_t held_back = 0) {
    fields.insert(
        fields.begin(),
        {{":method", method}, {":scheme", "http"}, {":authority", "hub.test"}, {":path", path}});
    if (body && declare_length) fields.emplace_back("content-length", std::to_string(body->size()));
    std::vector<nghttp2_nv> nva;
    for (auto& [n, v] : fields) {
      nva.push_back({reinterpret_cast<std::uint8_t*>(n.data()),
                     reinterpret_cast<std::uint8_t*>(v.data()), n.size(), v.size(),
                     NGHTTP2_NV_FLAG_NONE});
    }
    auto upload = std::make_unique<Upload>();
    nghttp2_data_provider provider{};
    upload->trailer = std::move(trailer);
    upload->held_back = held_back;
    if (body) {
      upload->data = std::move(*body);
      provider.source.ptr = upload.get();
      provider.read_callback = &H2Client::read_upload;
    }
    const auto id = nghttp2_submit_request(session_, nullptr, nva.data(), nva.size(),
                                           body ? &provider : nullptr, nullptr);
    uploads_[id] = std::move(upload);
    replies_[id];
    return id;
  }

  // Sends and receives until `done` holds, the server closes, or `quiet_ms` (10 s unless told)
  // pass without traffic.
  bool pump(const std::function<bool()>& done, int quiet_ms = 10000) {
    for (;;) {
      if (!flush()) return done();
      if (done()) return true;
      if (peer_closed_) return false;
      pollfd p{fd_, POLLIN, 0};
      if ((ssl_ == nullptr || SSL_pending(ssl_) == 0) && ::poll(&p, 1, quiet_ms) <= 0) {
        return false;
      }
      char chunk[16384];
      const auto n = receive(chunk, sizeof chunk);
      if (n <= 0) {
        peer_closed_ = true;
        continue;
      }
      if (nghttp2_session_mem_recv(session_, reinterpret_cast<std::uint8_t*>(chunk),
                                   static_cast<std::size_t>(n)) < 0) {
        peer_closed_ = true;
      }
    }
  }
  bool finish(std::int32_t id) {
    return pump([&] { return replies_[id].closed; });
  }
  // Waits for the server to close the connection.
  bool wait_closed() {
    pump([&] { return peer_closed_; });
    return peer_closed_;
  }

  // Lets a stream whose body was all held back send it but for its last byte.
  void release(std::int32_t id) {
    const auto it = uploads_.find(id);
    if (it == uploads_.end()) return;
    it->second->held_back = std::min<std::size_t>(it->second->held_back, 1);
    nghttp2_session_resume_data(session_, id);
  }
  // Lets a stream whose body is held back send `bytes` more of it, never its last byte.
  void send_more(std::int32_t id, std::size_t bytes) {
    const auto it = uploads_.find(id);
    if (it == uploads_.end()) return;
    auto& held = it->second->held_back;
    held -= std::min(bytes, held > 0 ? held - 1 : 0);
    nghttp2_session_resume_data(session_, id);
  }
  // What the server lets the stream send now.
  std::size_t window(std::int32_t id) const {
    const auto w = nghttp2_session_get_stream_remote_window_size(session_, id);
    return w > 0 ? static_cast<std::size_t>(w) : 0;
  }

  // Sends what the session has queued without waiting for anything.
  bool send_pending() { return flush(); }

  // A PING and its answer: once it is back, the server has sent whatever it answered to the
  // frames before it (a reset, a window), and what of that came with the answer is read too.
  bool round_trip() {
    const auto before = pings_answered_;
    nghttp2_submit_ping(session_, NGHTTP2_FLAG_NONE, nullptr);
    if (!pump([&] { return pings_answered_ > before; })) return false;
    pump([] { return false; }, 0);
    return true;
  }

  // Sends raw bytes, bypassing the session (for broken frames).
  void send_raw(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  // The connection's window for sending as the session counts it (raw bytes not subtracted).
  std::int32_t connection_window() const {
    return nghttp2_session_get_remote_window_size(session_);
  }
  // What a stream may send now: the least of its own window and the connection's.
  std::int32_t send_window(std::int32_t id) const {
    return std::min(nghttp2_session_get_stream_remote_window_size(session_, id),
                    connection_window());
  }

  const Reply& reply(std::int32_t id) { return replies_[id]; }
  bool goaway_received() const { return goaway_; }
  std::uint32_t goaway_code() const { return goaway_code_; }
  // How much of a stream's body the session has sent.
  std::size_t uploaded(std::int32_t id) const {
    const auto it = uploads_.find(id);
    return it == uploads_.end() ? 0 : it->second->offset;
  }
  bool peer_closed() const { return peer_closed_; }

 private:
  struct Upload {
    std::string data;
    std::size_t offset = 0;
    std::vector<std::pair<std::string, std::string>> trailer;
    std::size_t held_back = 0;
  };

  bool flush() {
    for (;;) {
      const std::uint8_t* data = nullptr;
      const auto n = nghttp2_session_mem_send(session_, &data);
      if (n <= 0) return n == 0;
      if (ssl_ != nullptr) {
        if (SSL_write(ssl_, data, static_cast<int>(n)) != n) return false;
      } else if (::send(fd_, data, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) {
        return false;
      }
    }
  }

  ssize_t receive(char* into, std::size_t size) {
    if (ssl_ == nullptr) return ::recv(fd_, into, size, 0);
    return SSL_read(ssl_, into, static_cast<int>(size));
  }

  static H2Client& of(void* p) { return *static_cast<H2Client*>(p); }
  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                       std::size_t namelen, const std::uint8_t* value, std::size_t valuelen,
                       std::uint8_t, void* self) {
    auto& r = of(self).replies_[frame->hd.stream_id];
    std::string n(reinterpret_cast<const char*>(name), namelen);
    std::string v(reinterpret_cast<const char*>(value), valuelen);
    if (n == ":status") {
      r.status = std::stoi(v);
    } else {
      r.headers.emplace_back(std::move(n), std::move(v));
    }
    return 0;
  }
  static int on_data(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data,
                     std::size_t len, void* self) {
    of(self).replies_[id].body.append(reinterpret_cast<const char*>(data), len);
    return 0;
  }
  static int on_close(nghttp2_session*, std::int32_t id, std::uint32_t code, void* self) {
    auto& r = of(self).replies_[id];
    r.closed = true;
    r.reset_code = code;
    return 0;
  }
  static int on_frame(nghttp2_session*, const nghttp2_frame* frame, void* self) {
    if (frame->hd.type == NGHTTP2_GOAWAY) {
      of(self).goaway_ = true;
      of(self).goaway_code_ = frame->goaway.error_code;
    }
    if (frame->hd.type == NGHTTP2_PING && (frame->hd.flags & NGHTTP2_FLAG_ACK) != 0) {
      ++of(self).pings_answered_;
    }
    return 0;
  }
  static ssize_t read_upload(nghttp2_session* session, std::int32_t id, std::uint8_t* buf,
                             std::size_t length, std::uint32_t* flags, nghttp2_data_source* source,
                             void*) {
    auto& u = *static_cast<Upload*>(source->ptr);
    const auto sendable = u.data.size() - u.held_back;
    if (u.held_back > 0 && u.offset == sendable) return NGHTTP2_ERR_DEFERRED;
    const auto n = std::min(length, sendable - u.offset);
    std::memcpy(buf, u.data.data() + u.offset, n);
    u.offset += n;
    if (u.held_back == 0 && u.offset == u.data.size()) {
      *flags |= NGHTTP2_DATA_FLAG_EOF;
      if (!u.trailer.empty()) {
        *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
        std::vector<nghttp2_nv> nva;
        for (auto& [name, value] : u.trailer) {
          nva.push_back({reinterpret_cast<std::uint8_t*>(name.data()),
                         reinterpret_cast<std::uint8_t*>(value.data()), name.size(), value.size(),
                         NGHTTP2_NV_FLAG_NONE});
        }
        nghttp2_submit_trailer(session, id, nva.data(), nva.size());
      }
    }
    return static_cast<ssize_t>(n);
  }

  int fd_ = -1;
  SSL_CTX* tls_context_ = nullptr;
  SSL* ssl_ = nullptr;
  bool connected_ = false;
  bool peer_closed_ = false;
  bool goaway_ = false;
  std::uint32_t goaway_code_ = 0;
  std::size_t pings_answered_ = 0;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, Reply> replies_;
  std::map<std::int32_t, std::unique_ptr<Upload>> uploads_;
};

}  // namespace kelpo::hub::testing
