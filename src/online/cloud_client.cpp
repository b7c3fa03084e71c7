#include "online/cloud_client.hpp"

#include <cstdio>

#include "core/json/read.hpp"
#include "core/json/writer.hpp"
#include "online/addresses.hpp"

namespace kelpo::online {

namespace http = boost::beast::http;
using core::json::Json;

namespace {

// "/api/hub/heartbeat": what every failed call names, so that a failure says which call failed
// however it failed; the method goes with it into log lines only (`Error::by`). The query is
// left out; the path never holds the token.
std::string call_path(std::string_view path) { return std::string(path.substr(0, path.find('?'))); }

std::string method_of(http::verb method) { return std::string(http::to_string(method)); }

std::string answered(std::string_view what, const HttpAnswer& answer) {
  return std::string(what) + " answered " + std::to_string(answer.status) + " " + answer.reason;
}

// A call that got no answer: the address refused before anything was sent, or a transport
// failure.
Error unanswered(http::verb method, std::string_view url, bool carries_token, std::string_view path,
                 const std::string& why) {
  if (auto address = parse_service_address(url, true, carries_token); !address) {
    return Error::address_refused(address.error()).by(method_of(method));
  }
  return Error::cloud(call_path(path) + ": " + why).by(method_of(method));
}

bool success(unsigned status) { return status >= 200 && status <= 299; }

template <class T>
std::expected<T, Error> decode(const std::string& body) {
  auto record = core::json::read<T>(body);
  if (!record)
    return std::unexpected(Error::cloud("error decoding the answer: " + record.error().text()));
  return std::move(*record);
}

// Built outside the coroutines: GCC 12 cannot hold an initializer list in a coroutine frame.
Json object(const char* name, Json value) {
  Json out = Json::object();
  out[name] = std::move(value);
  return out;
}

Json object(const char* name, Json value, const char* name2, Json value2) {
  Json out = object(name, std::move(value));
  out[name2] = std::move(value2);
  return out;
}

}  // namespace

void log_to_stderr(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

CloudClient::CloudClient(SharedHttp http, std::string_view base, std::optional<std::string> token,
                         LogLine log)
    : http_(std::move(http)),
      base_(trim_base(base)),
      token_(std::move(token)),
      log_(std::move(log)) {}

HttpRequest CloudClient::request(http::verb method, std::string path) const {
  HttpRequest r;
  r.method = method;
  r.url = base_ + path;
  r.bearer = token_;
  return r;
}

CloudClient::Result<HttpAnswer> CloudClient::send(HttpRequest request) const {
  const auto method = request.method;
  std::string_view path = request.url;
  if (path.starts_with(base_)) path.remove_prefix(base_.size());
  const std::string url = request.url;
  const std::string name(path);
  const bool carries_token = request.bearer.has_value();
  auto answer = co_await http_->exchange(std::move(request));
  if (!answer) {
    co_return std::unexpected(unanswered(method, url, carries_token, name, answer.error()));
  }
  if (answer->status == 401) co_return std::unexpected(Error::not_connected());
  if (!success(answer->status)) {
    co_return std::unexpected(Error::cloud(answered(answer->path, *answer)).by(method_of(method)));
  }
  co_return std::move(*answer);
}

template <class T>
CloudClient::Result<T> CloudClient::send_json(HttpRequest request) const {
  request.read_body = true;
  auto answer = co_await send(std::move(request));
  if (!answer) co_return std::unexpected(answer.error());
  co_return decode<T>(answer->body);
}

static void with_json(HttpRequest& request, const Json& body) {
  request.body = core::json::to_compact(body);
  request.content_type = "application/json";
}

CloudClient::Result<cloud::Started> CloudClient::connect(
    std::optional<std::string> restaurant_name) const {
  auto r = request(http::verb::post, "/api/hub/connect");
  r.bearer.reset();
  with_json(r, object("restaurantName", restaurant_name ? Json(*restaurant_name) : Json()));
  co_return co_await send_json<cloud::Started>(std::move(r));
}

CloudClient::Result<TokenPoll> CloudClient::poll_token(std::string device_code) const {
  auto r = request(http::verb::post, "/api/hub/connect/token");
  r.bearer.reset();
  r.read_body = true;
  with_json(r, object("deviceCode", device_code));
  const std::string url = r.url;
  auto answer = co_await http_->exchange(std::move(r));
  if (!answer) {
    co_return std::unexpected(
        unanswered(http::verb::post, url, false, "/api/hub/connect/token", answer.error()));
  }
  if (success(answer->status)) {
    auto grant = decode<cloud::Grant>(answer->body);
    if (!grant) co_return std::unexpected(grant.error());
    co_return TokenPoll(Granted{std::move(*grant)});
  }
  if (answer->status == 400) {
    auto refusal = decode<cloud::Refusal>(answer->body);
    if (!refusal) co_return std::unexpected(refusal.error());
    if (refusal->error == "authorization_pending" || refusal->error == "slow_down") {
      co_return TokenPoll(Pending{});
    }
    co_return TokenPoll(Refused{std::move(refusal->error)});
  }
  co_return std::unexpected(Error::cloud(answered("connect", *answer)));
}

CloudClient::Result<cloud::Inbox> CloudClient::inbox() const {
  co_return co_await send_json<cloud::Inbox>(request(http::verb::get, "/api/hub/inbox"));
}

CloudClient::Result<void> CloudClient::ack(std::string message_id) const {
  auto answer = co_await send(
      request(http::verb::post, "/api/hub/inbox/" + path_segment(message_id) + "/ack"));
  if (!answer) co_return std::unexpected(answer.error());
  co_return std::expected<void, Error>{};
}

CloudClient::Result<cloud::Auth> CloudClient::channel_auth(std::string socket_id,
                                                           std::string channel) const {
  auto r = request(http::verb::post, "/api/broadcasting/auth");
  with_json(r, object("channel_name", channel, "socket_id", socket_id));
  co_return co_await send_json<cloud::Auth>(std::move(r));
}

CloudClient::Result<void> CloudClient::put_menu(const Json& menu) const {
  auto r = request(http::verb::put, "/api/hub/menu");
  with_json(r, menu);
  auto answer = co_await send(std::move(r));
  if (!answer) co_return std::unexpected(answer.error());
  co_return std::expected<void, Error>{};
}

CloudClient::Result<void> CloudClient::put_photo(std::string product_id, std::int64_t version,
                                                 std::string content_type,
                                                 std::span<const std::uint8_t> bytes) const {
  auto r = request(http::verb::put, "/api/hub/photos/" + path_segment(product_id) +
                                        "?version=" + std::to_string(version));
  r.body.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  r.content_type = std::move(content_type);
  auto answer = co_await send(std::move(r));
  if (!answer) co_return std::unexpected(answer.error());
  co_return std::expected<void, Error>{};
}

CloudClient::Result<void> CloudClient::delete_photo(std::string product_id) const {
  auto answer =
      co_await send(request(http::verb::delete_, "/api/hub/photos/" + path_segment(product_id)));
  if (!answer) co_return std::unexpected(answer.error());
  co_return std::expected<void, Error>{};
}

CloudClient::Result<void> CloudClient::post_order_report(std::string order_id, std::string path,
                                                         Json body) const {
  auto r = request(http::verb::post, path);
  with_json(r, body);
  const std::string url = r.url;
  const bool carries_token = r.bearer.has_value();
  auto answer = co_await http_->exchange(std::move(r));
  if (!answer) {
    co_return std::unexpected(
        unanswered(http::verb::post, url, carries_token, path, answer.error()));
  }
  if (answer->status == 401) co_return std::unexpected(Error::not_connected());
  if (answer->status == 404 || answer->status == 409) {
    log_("kelpo online: order " + order_id + " was already settled in the cloud");
    co_return std::expected<void, Error>{};
  }
  if (!success(answer->status)) {
    // A report the service refuses as such stays refused; a busy or failing service may take
    // it later.
    const bool refused = answer->status >= 400 && answer->status < 500 && answer->status != 408 &&
                         answer->status != 429;
    const std::string what = answered(answer->path, *answer);
    co_return std::unexpected((refused ? Error::refusal(what) : Error::cloud(what)).by("POST"));
  }
  co_return std::expected<void, Error>{};
}

CloudClient::Result<void> CloudClient::settle_order(std::string order_id, Json body) const {
  const Json* status = body.find("status");
  const bool accepted =
      status != nullptr && status->is_string() && status->as_string() == "accepted";
  std::string path =
      "/api/hub/orders/" + path_segment(order_id) + (accepted ? "/accept" : "/reject");
  co_return co_await post_order_report(std::move(order_id), std::move(path), std::move(body));
}

CloudClient::Result<void> CloudClient::order_status(std::string order_id,
                                                    std::string status) const {
  std::string path = "/api/hub/orders/" + path_segment(order_id) + "/status";
  co_return co_await post_order_report(std::move(order_id), std::move(path),
                                       object("status", status));
}

CloudClient::Result<void> CloudClient::heartbeat(bool online) const {
  auto r = request(http::verb::post, "/api/hub/heartbeat");
  with_json(r, object("online", online));
  auto answer = co_await send(std::move(r));
  if (!answer) co_return std::unexpected(answer.error());
  co_return std::expected<void, Error>{};
}

CloudClient::Result<void> CloudClient::disconnect() const {
  auto answer = co_await send(request(http::verb::delete_, "/api/hub/connection"));
  if (!answer) co_return std::unexpected(answer.error());
  co_return std::expected<void, Error>{};
}

}  // namespace kelpo::online
