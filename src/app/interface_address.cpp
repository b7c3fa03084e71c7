#include "app/interface_address.hpp"

#include "core/json/json.hpp"
#include "core/own_file.hpp"
#include "hub/secret_file.hpp"

namespace kelpo::app {

namespace {

struct InterfaceFile {
  std::int64_t port = 0;
};

constexpr auto describe(core::json::For<InterfaceFile>) {
  return core::json::record<InterfaceFile>("InterfaceFile",
                                           core::json::field("port", &InterfaceFile::port));
}

}  // namespace

std::optional<std::uint16_t> remembered_interface_port(const std::filesystem::path& dir) {
  // The record is one short line.
  auto text = core::read_own_file(dir / kInterfaceFile, "the interface's address", 1 << 12);
  if (!text) return std::nullopt;
  auto record = core::json::read<InterfaceFile>(*text);
  if (!record || record->port < 1 || record->port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(record->port);
}

std::expected<void, std::string> remember_interface_port(const std::filesystem::path& dir,
                                                         std::uint16_t port) {
  return hub::write_file_atomically(dir / kInterfaceFile,
                                    "{\"port\": " + std::to_string(port) + "}\n", 0600);
}

}  // namespace kelpo::app
