#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"
#include "core/json/value.hpp"

// What the API shows of the hub's built-in plugins: where each stands with its account and
// whether the owner turned it on.
namespace kelpo::core {

// A device-code connection waiting for the owner's approval in the browser.
struct PendingConnect {
  std::string user_code;
  std::string verify_url;
  std::int64_t expires_at = 0;  // Unix ms

  bool operator==(const PendingConnect&) const = default;
};

constexpr auto describe(json::For<PendingConnect>) {
  using json::field;
  return json::record<PendingConnect>(
      "PendingConnect",
      field("userCode", &PendingConnect::user_code)
          .doc("Shown here and on the approval page, e.g. `KMPR-4721`."),
      field("verifyUrl", &PendingConnect::verify_url)
          .doc("Where the owner approves it (opens in the browser)."),
      field("expiresAt", &PendingConnect::expires_at));
}

// What a plugin's `status` reports.
struct PluginStatus {
  bool connected = false;  // linked to its cloud account
  bool online = false;     // the live link is up right now
  std::optional<PendingConnect> pending;

  bool operator==(const PluginStatus&) const = default;
};

constexpr auto describe(json::For<PluginStatus>) {
  using json::field;
  return json::record<PluginStatus>(
             "PluginStatus",
             field("connected", &PluginStatus::connected).doc("Linked to its cloud account."),
             field("online", &PluginStatus::online)
                 .doc("The live link to the cloud is up right now."),
             field("pending", &PluginStatus::pending)
                 .doc("Waiting for the owner to approve the connection in the browser."))
      .doc("Where a plugin stands with its cloud account.");
}

// One plugin as the plugin routes answer it: the status members at the object's own level.
struct PluginInfo {
  std::string id;
  bool enabled = false;
  PluginStatus status;

  bool operator==(const PluginInfo&) const = default;
};

constexpr auto describe(json::For<PluginInfo>) {
  using json::field;
  return json::record<PluginInfo>(
      "PluginInfo",
      field("id", &PluginInfo::id).doc("e.g. `kelpo_online`; the UI names and describes it."),
      field("enabled", &PluginInfo::enabled), json::flatten(&PluginInfo::status));
}

// A message from a plugin's service that the hub acknowledged without acting on it, kept for the
// owner to read and dismiss. Only the head of a long message is kept, with the whole message's
// length and digest, so that a service sending huge messages cannot fill the disk or an answer.
struct DeadLetter {
  std::string id;            // the service's message id
  std::int64_t kept_at = 0;  // Unix ms
  std::string reason;
  // What the interface words `reason` by; empty for letters an older hub kept.
  std::string reason_code;
  json::Json reason_details;        // the subject, the field and the values `reason_code` names
  std::string message;              // the message as it came, compact JSON; at most its head
  std::int64_t message_length = 0;  // bytes of the whole message
  std::string message_sha256;       // of the whole message, lowercase hex; empty: not yet taken

  bool operator==(const DeadLetter&) const = default;
};

constexpr auto describe(json::For<DeadLetter>) {
  using json::field;
  return json::record<DeadLetter>(
             "DeadLetter", field("id", &DeadLetter::id).doc("The service's id of the message."),
             field("keptAt", &DeadLetter::kept_at),
             field("reason", &DeadLetter::reason)
                 .doc("Why the hub could not act on it, in English."),
             // Defaulted: letters kept by an older hub hold the English reason alone.
             field("reasonCode", &DeadLetter::reason_code)
                 .defaulted()
                 .doc("The reason's code, which the interface words in its own language\n"
                      "(`given_twice`, `missing`, `not_text`, ...); empty for a letter an older\n"
                      "hub kept."),
             field("reasonDetails", &DeadLetter::reason_details)
                 .defaulted()
                 .doc("What the code names: `subject` (`message` or `order`), `field` (as the\n"
                      "service writes it, `lines[0].quantity`; empty for the subject as a\n"
                      "whole), and `total`, `line` and `quantity` for impossible amounts."),
             field("message", &DeadLetter::message)
                 .doc("The message as it came (JSON text), or only its first bytes when it is\n"
                      "longer than 65536 bytes (cut before a character that would not fit)."),
             // Defaulted: letters kept by an older hub hold the whole message and neither.
             field("messageLength", &DeadLetter::message_length)
                 .defaulted()
                 .doc("Bytes of the whole message as it came."),
             field("messageSha256", &DeadLetter::message_sha256)
                 .defaulted()
                 .doc("SHA-256 of the whole message as it came, lowercase hex."))
      .doc("A message the hub acknowledged without acting on it; a guest may be waiting.");
}

// One page of a plugin's dead letters, and how many older ones the hub has dropped to keep the
// newest: the owner learns that letters were lost even when none of them is left to show.
struct DeadLetterPage {
  std::vector<DeadLetter> letters;
  std::int64_t dropped = 0;

  bool operator==(const DeadLetterPage&) const = default;
};

constexpr auto describe(json::For<DeadLetterPage>) {
  using json::field;
  return json::record<DeadLetterPage>(
             "DeadLetterPage", field("letters", &DeadLetterPage::letters).doc("Newest first."),
             field("dropped", &DeadLetterPage::dropped)
                 .doc("Letters dropped so far for being older than the newest 100."))
      .doc("A page of dead letters.");
}

}  // namespace kelpo::core
