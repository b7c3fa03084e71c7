#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/raw.hpp"
#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/online/records.hpp"

// The records the online-ordering service sends the hub, and the link the hub keeps once the
// owner approved it. Read by the generic record rules: members in any order, other members
// skipped, a repeated member refused, integers only at their declared width.
namespace kelpo::core::online {

// The service's restaurant the hub is linked to.
struct Restaurant {
  std::int64_t id = 0;
  std::string name;

  bool operator==(const Restaurant&) const = default;
};

constexpr auto describe(json::For<Restaurant>) {
  using json::field;
  return json::record<Restaurant>("Restaurant", field("id", &Restaurant::id),
                                  field("name", &Restaurant::name));
}

// Where the live channel connects: the channel server's application key, host, port and scheme.
struct Reverb {
  std::string key;
  std::string host;
  std::uint16_t port = 0;
  std::string scheme;

  bool operator==(const Reverb&) const = default;
};

constexpr auto describe(json::For<Reverb>) {
  using json::field;
  return json::record<Reverb>("Reverb", field("key", &Reverb::key), field("host", &Reverb::host),
                              field("port", &Reverb::port), field("scheme", &Reverb::scheme));
}

// The link of a linked hub, kept as compact JSON (members in this order) under the plugin key
// `link`. `cloud_url` is the base address the link was made against, trailing "/" removed.
struct Link {
  std::string cloud_url;
  Restaurant restaurant;
  std::string channel;
  Reverb reverb;

  bool operator==(const Link&) const = default;
};

constexpr auto describe(json::For<Link>) {
  using json::field;
  return json::record<Link>("Link", field("cloudUrl", &Link::cloud_url),
                            field("restaurant", &Link::restaurant),
                            field("channel", &Link::channel), field("reverb", &Link::reverb));
}

// The answer that starts a device-code connection.
struct Started {
  std::string device_code;
  std::string user_code;
  std::string verify_url;
  std::uint64_t interval = 0;   // seconds between polls
  std::int64_t expires_in = 0;  // seconds; zero or less: already expired

  bool operator==(const Started&) const = default;
};

constexpr auto describe(json::For<Started>) {
  using json::field;
  return json::record<Started>(
      "Started", field("deviceCode", &Started::device_code), field("userCode", &Started::user_code),
      field("verifyUrl", &Started::verify_url), field("interval", &Started::interval),
      field("expiresIn", &Started::expires_in));
}

// The answer of an approved token poll.
struct Grant {
  std::string token;
  Restaurant restaurant;
  std::string channel;
  Reverb reverb;

  bool operator==(const Grant&) const = default;
};

constexpr auto describe(json::For<Grant>) {
  using json::field;
  return json::record<Grant>("Grant", field("token", &Grant::token),
                             field("restaurant", &Grant::restaurant),
                             field("channel", &Grant::channel), field("reverb", &Grant::reverb));
}

// The 400 answer of a token poll that is not approved.
struct Refusal {
  std::string error;

  bool operator==(const Refusal&) const = default;
};

constexpr auto describe(json::For<Refusal>) {
  return json::record<Refusal>("Refusal", json::field("error", &Refusal::error));
}

// The channel authorisation the subscription carries.
struct Auth {
  std::string auth;

  bool operator==(const Auth&) const = default;
};

constexpr auto describe(json::For<Auth>) {
  return json::record<Auth>("Auth", json::field("auth", &Auth::auth));
}

// One message of the hub's inbox at the service. An absent payload is JSON null.
struct Message {
  std::string id;
  std::string type;
  json::Json payload;

  bool operator==(const Message&) const = default;
};

constexpr auto describe(json::For<Message>) {
  using json::field;
  return json::record<Message>("Message", field("id", &Message::id), field("type", &Message::type),
                               field("payload", &Message::payload).defaulted());
}

// The inbox answer. Its messages are kept as the text that came and read one by one, so that
// one message the hub cannot read does not hide every message listed after it, and one it
// keeps as a dead letter is kept byte for byte (up to the head a dead letter holds).
struct Inbox {
  std::vector<json::RawJson> messages;

  bool operator==(const Inbox&) const = default;
};

constexpr auto describe(json::For<Inbox>) {
  return json::record<Inbox>("Inbox", json::field("messages", &Inbox::messages));
}

// The guest of a pre-order, as the service has them; nothing checks their form.
struct IncomingCustomer {
  std::string name;
  std::string phone;
  std::string email;

  bool operator==(const IncomingCustomer&) const = default;
};

constexpr auto describe(json::For<IncomingCustomer>) {
  using json::field;
  return json::record<IncomingCustomer>("IncomingCustomer", field("name", &IncomingCustomer::name),
                                        field("phone", &IncomingCustomer::phone),
                                        field("email", &IncomingCustomer::email));
}

// A pre-order as an "order.placed" message carries it in its payload's `order`.
struct IncomingOrder {
  std::string id;
  std::int64_t number = 0;
  IncomingCustomer customer;
  std::optional<std::int64_t> pickup_at;  // Unix ms; none = as soon as possible
  std::optional<std::string> notes;
  std::vector<OnlineLine> lines;
  std::int64_t total_cents = 0;
  std::optional<std::int64_t> placed_at;  // Unix ms; none = when the hub received it
  std::int64_t prep_minutes = 20;

  bool operator==(const IncomingOrder&) const = default;
};

constexpr auto describe(json::For<IncomingOrder>) {
  using json::field;
  return json::record<IncomingOrder>(
      "IncomingOrder", field("id", &IncomingOrder::id), field("number", &IncomingOrder::number),
      field("customer", &IncomingOrder::customer), field("pickupAt", &IncomingOrder::pickup_at),
      field("notes", &IncomingOrder::notes), field("lines", &IncomingOrder::lines),
      field("totalCents", &IncomingOrder::total_cents),
      field("placedAt", &IncomingOrder::placed_at),
      field("prepMinutes", &IncomingOrder::prep_minutes).defaulted());
}

// An "order.placed" message as the intake reads it: from the message's own text, so that a
// member given twice fails at every level, the order's and its customer's and lines' included.
// An absent or null payload, or one without `order`, holds none.
struct PlacedPayload {
  std::optional<IncomingOrder> order;

  bool operator==(const PlacedPayload&) const = default;
};

constexpr auto describe(json::For<PlacedPayload>) {
  return json::record<PlacedPayload>("PlacedPayload",
                                     json::field("order", &PlacedPayload::order).defaulted());
}

struct PlacedMessage {
  std::string id;
  std::string type;
  std::optional<PlacedPayload> payload;

  bool operator==(const PlacedMessage&) const = default;
};

constexpr auto describe(json::For<PlacedMessage>) {
  using json::field;
  return json::record<PlacedMessage>("PlacedMessage", field("id", &PlacedMessage::id),
                                     field("type", &PlacedMessage::type),
                                     field("payload", &PlacedMessage::payload).defaulted());
}

// An "order.cancelled" message as the intake reads it: from the message's own text, so that an
// `orderId` given twice is refused instead of read as the last one. Absent, `orderId` is null.
struct CancelledPayload {
  json::Json order_id;

  bool operator==(const CancelledPayload&) const = default;
};

constexpr auto describe(json::For<CancelledPayload>) {
  return json::record<CancelledPayload>(
      "CancelledPayload", json::field("orderId", &CancelledPayload::order_id).defaulted());
}

struct CancelledMessage {
  std::string id;
  std::string type;
  std::optional<CancelledPayload> payload;

  bool operator==(const CancelledMessage&) const = default;
};

constexpr auto describe(json::For<CancelledMessage>) {
  using json::field;
  return json::record<CancelledMessage>("CancelledMessage", field("id", &CancelledMessage::id),
                                        field("type", &CancelledMessage::type),
                                        field("payload", &CancelledMessage::payload).defaulted());
}

// One text frame of the live channel. `data` absent is null.
struct Frame {
  std::string event;
  std::optional<std::string> channel;
  json::Json data;

  bool operator==(const Frame&) const = default;
};

constexpr auto describe(json::For<Frame>) {
  using json::field;
  return json::record<Frame>("Frame", field("event", &Frame::event),
                             field("channel", &Frame::channel),
                             field("data", &Frame::data).defaulted())
      .object_only();
}

}  // namespace kelpo::core::online
