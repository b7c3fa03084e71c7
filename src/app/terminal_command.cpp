#include "app/terminal_command.hpp"

#include <spdlog/spdlog.h>

#include <boost/asio/ip/address.hpp>
#include <csignal>
#include <fstream>
#include <system_error>

#include "app/stop_signals.hpp"
#include "client/discovery.hpp"
#include "client/relay.hpp"
#include "core/json/writer.hpp"
#include "core/log.hpp"
#include "core/own_file.hpp"
#include "core/text.hpp"
#include "hub/file_modes.hpp"
#include "hub/net/open_files.hpp"
#include "hub/secret_file.hpp"

namespace kelpo::app {

namespace {

std::shared_ptr<spdlog::logger> terminal_logger() { return core::log::logger("kelpo_terminal"); }

std::optional<boost::asio::ip::tcp::endpoint> parse_address(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 >= text.size()) return std::nullopt;
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(host, ec);
  if (ec) return std::nullopt;
  unsigned long port = 0;
  try {
    std::size_t used = 0;
    port = std::stoul(text.substr(colon + 1), &used);
    if (used != text.size() - colon - 1) return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
  if (port == 0 || port > 65535) return std::nullopt;
  return boost::asio::ip::tcp::endpoint(address, static_cast<unsigned short>(port));
}

}  // namespace

int run_discover(std::chrono::milliseconds window, std::ostream& out, std::ostream& err) {
  auto hubs = client::discover::find_hubs(window);
  if (!hubs) {
    err << hubs.error() << '\n';
    return 1;
  }
  out << core::json::to_compact(client::discover::to_json(*hubs)) << '\n';
  return 0;
}

int run_terminal(const TerminalSettings& settings) {
  const auto log = terminal_logger();
  StopSignals stop_signals;

  const auto address = parse_address(settings.hub_address);
  if (!address) {
    log->error("not a hub address: {}", settings.hub_address);
    return 2;
  }
  // Read as the program's own file: a FIFO or a link there must not hold or steer the start.
  auto token_text = core::read_own_file(settings.device_token_file, "the device token file", 4096);
  if (!token_text) {
    log->error("{}", token_text.error().text);
    return 2;
  }
  std::string device_token = token_text->substr(0, token_text->find('\n'));
  device_token = std::string(core::text::trim(device_token));
  if (device_token.empty()) {
    log->error("no device token in {}", settings.device_token_file.string());
    return 2;
  }

  std::error_code ec;
  std::filesystem::create_directories(settings.data_dir, ec);
  if (ec) {
    log->error("cannot create the data folder {}: {}", settings.data_dir.string(), ec.message());
    return 1;
  }
  // The relay's token and, often, the device token's file live here.
  if (auto narrowed = hub::narrow_private_folder(settings.data_dir, log); !narrowed) {
    log->error("cannot protect the data folder: {}", narrowed.error());
    return 1;
  }

  // As the hub does: the usual soft limit of 1,024 descriptors must not decide how many
  // connections the relay can serve.
  hub::raise_open_file_limit();
  client::relay::LocalEndpoint::Settings relay;
  relay.hub_id = settings.hub_id;
  relay.fingerprint = settings.fingerprint;
  relay.device_token = std::move(device_token);
  relay.address = *address;
  auto endpoint = client::relay::LocalEndpoint::start(std::move(relay));
  if (!endpoint) {
    log->error("cannot start the local endpoint: {}", endpoint.error());
    return 1;
  }
  // The interface reads the local token from this file; it never goes to the log.
  if (auto written = hub::write_file_atomically(settings.data_dir / kRelayTokenFile,
                                                (*endpoint)->token() + "\n", hub::kPrivateFileMode);
      !written) {
    log->error("cannot write the local token: {}", written.error());
    return 1;
  }
  log->info("relay on {}", (*endpoint)->url());
  log->info("forwarding to the main POS at {}", settings.hub_address);

  stop_signals.wait();
  log->info("stopping the relay");
  // Answers and sockets in flight may finish, for a while: the process then ends with them.
  auto ended = (*endpoint)->ended();
  endpoint->reset();
  if (ended.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    log->warn("answers still in flight after 5 s; stopping all the same");
  }
  // The token is made anew at every start and holds for this run alone.
  if (std::error_code gone;
      !std::filesystem::remove(settings.data_dir / kRelayTokenFile, gone) && gone) {
    log->warn("cannot remove the local token's file: {}", gone.message());
  }
  return 0;
}

}  // namespace kelpo::app
