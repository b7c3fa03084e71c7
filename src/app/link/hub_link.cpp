#include "app/link/hub_link.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>

#include "core/json/json.hpp"

namespace kelpo::app::link {

namespace asio = boost::asio;
using client::link::LinkError;

namespace {

// Runs one link exchange on a runtime of its own, for at most `whole`; past it the exchange is
// abandoned (its coroutine is destroyed with the runtime) and `late` is the answer.
template <class T>
T run_here(asio::awaitable<T> work, std::chrono::milliseconds whole, T late) {
  asio::io_context io;
  std::optional<T> result;
  std::exception_ptr failure;
  asio::co_spawn(io, std::move(work), [&](std::exception_ptr e, T value) {
    failure = e;
    if (!e) result = std::move(value);
  });
  io.run_for(whole);
  if (failure) std::rethrow_exception(failure);
  if (!result) return late;
  return std::move(*result);
}

}  // namespace

CommandError from_link_error(const LinkError& error) {
  switch (error.kind) {
    case LinkError::Kind::unreachable:
      return CommandError::make("hub_unreachable", error.text());
    case LinkError::Kind::certificate_changed:
      return CommandError::make("hub_certificate_changed", error.text());
    case LinkError::Kind::rejected:
      return CommandError::make(error.code, error.message);
    case LinkError::Kind::protocol:
      break;
  }
  return CommandError::make("hub_protocol", error.text());
}

std::string to_json(const HubProbe& probe) {
  namespace json = core::json;
  json::Object object = json::Object::in_insertion_order();
  object.set("hubId", probe.hub_id);
  object.set("name", probe.name ? json::Json(*probe.name) : json::Json(nullptr));
  object.set("fingerprint", probe.fingerprint);
  object.set("api", static_cast<std::int64_t>(probe.api));
  return json::to_compact(json::Json(std::move(object)));
}

std::expected<void, CommandError> check_pin(const std::string& pin) {
  if (pin.size() < client::pin::kMinPinLength) {
    return std::unexpected(
        CommandError::make("invalid_fingerprint", "The fingerprint needs at least 16 characters."));
  }
  return {};
}

std::expected<HubProbe, CommandError> probe_hub(const std::string& address,
                                                const std::optional<std::string>& fingerprint,
                                                client::link::Deadlines deadlines,
                                                std::chrono::milliseconds whole) {
  if (fingerprint) {
    if (auto checked = check_pin(*fingerprint); !checked) return std::unexpected(checked.error());
  }
  auto resolved = resolve_address(address);
  if (!resolved) return std::unexpected(resolved.error());
  auto probed = run_here(client::link::probe(*resolved, fingerprint, deadlines), whole,
                         std::expected<client::link::Probe, LinkError>(
                             std::unexpect, LinkError::unreachable(*resolved)));
  if (!probed) return std::unexpected(from_link_error(probed.error()));
  return HubProbe{std::move(probed->hub_id), std::move(probed->name),
                  std::move(probed->fingerprint), probed->api};
}

std::expected<client::Paired, CommandError> pair_with_hub(
    tcp::endpoint address, const std::string& fingerprint, const std::string& code,
    const std::string& name, const std::string& kind, client::link::Deadlines deadlines,
    std::chrono::milliseconds whole) {
  if (auto checked = check_pin(fingerprint); !checked) return std::unexpected(checked.error());
  using PairResult = std::expected<client::Paired, LinkError>;
  auto paired = run_here(client::link::pair(address, fingerprint, code, name, kind, deadlines),
                         whole, PairResult(std::unexpect, LinkError::unreachable(address)));
  if (!paired) return std::unexpected(from_link_error(paired.error()));
  return std::move(*paired);
}

}  // namespace kelpo::app::link
