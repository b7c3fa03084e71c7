#include "app/role/device_role.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/json/json.hpp"
#include "core/own_file.hpp"
#include "hub/secret_file.hpp"

namespace kelpo::app::role {

namespace {

namespace json = core::json;

// The terminal's members as the file holds them; the tag and other members are skipped.
struct TerminalFile {
  std::string hub_id;
  std::optional<std::string> hub_name;
  std::string address;
  std::string fingerprint;
  std::string device_id;
  std::string device_name;
  std::string device_token;
};

constexpr auto describe(core::json::For<TerminalFile>) {
  using core::json::field;
  return core::json::record<TerminalFile>(
      "DeviceRole", field("hubId", &TerminalFile::hub_id),
      field("hubName", &TerminalFile::hub_name), field("address", &TerminalFile::address),
      field("fingerprint", &TerminalFile::fingerprint), field("deviceId", &TerminalFile::device_id),
      field("deviceName", &TerminalFile::device_name),
      field("deviceToken", &TerminalFile::device_token));
}

std::expected<std::string, std::string> read_text(const std::filesystem::path& file,
                                                  bool& missing) {
  missing = false;
  // A role record is a few hundred bytes.
  auto text = core::read_own_file(file, "the device role", 1 << 20);
  if (!text) {
    if (text.error().kind == core::OwnFileError::Kind::missing) {
      missing = true;
      return std::string();
    }
    return std::unexpected(std::move(text.error().text));
  }
  return std::move(*text);
}

std::expected<DeviceRole, std::string> parse_role(const std::string& text, const TokenSeal& seal) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error().text());
  if (value->kind() != json::Json::Kind::object) {
    return std::unexpected(std::string("invalid type: expected an object with the tag `role`"));
  }
  const json::Json* tag = value->as_object().find("role");
  if (!tag) return std::unexpected(std::string("missing field `role`"));
  if (tag->kind() != json::Json::Kind::string) {
    return std::unexpected(std::string("invalid type for `role`: expected a string"));
  }
  const std::string& name = tag->as_string();
  if (name == "hub") return HubRole{};
  if (name != "terminal") {
    return std::unexpected("unknown variant `" + name + "`, expected `hub` or `terminal`");
  }
  // Read again as the record, from the text: its messages carry the line and column, and it
  // refuses a repeated member, which the generic value quietly collapses.
  auto fields = json::read<TerminalFile>(text);
  if (!fields) return std::unexpected(fields.error().text());
  auto token = seal.open(fields->device_token);
  if (!token) return std::unexpected(token.error());
  return TerminalRole{fields->hub_id,    fields->hub_name,    fields->address,  fields->fingerprint,
                      fields->device_id, fields->device_name, std::move(*token)};
}

}  // namespace

std::string device_json(const DeviceRole& role) {
  json::Object object = json::Object::in_insertion_order();
  if (std::holds_alternative<HubRole>(role)) {
    object.set("role", "hub");
  } else {
    const auto& t = std::get<TerminalRole>(role);
    object.set("role", "terminal");
    object.set("hubId", t.hub_id);
    object.set("hubName", t.hub_name ? json::Json(*t.hub_name) : json::Json(nullptr));
    object.set("address", t.address);
    object.set("fingerprint", t.fingerprint);
    object.set("deviceId", t.device_id);
    object.set("deviceName", t.device_name);
    object.set("deviceToken", t.device_token);
  }
  std::string text = json::to_pretty(json::Json(std::move(object)));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::expected<std::optional<DeviceRole>, std::string> load(const std::filesystem::path& dir,
                                                           const TokenSeal& seal) {
  bool missing = false;
  auto text = read_text(dir / kDeviceFile, missing);
  if (!text) return std::unexpected(text.error());
  if (missing) {
    // Anything the system reports metadata for counts; an error while asking counts as absent.
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(dir / "kelpo.db", ec);
    const bool database = !ec && std::filesystem::exists(status);
    if (!database) return std::optional<DeviceRole>{};
    return std::optional<DeviceRole>{HubRole{}};
  }
  auto role = parse_role(*text, seal);
  if (!role) return std::unexpected(role.error());
  return std::optional<DeviceRole>{std::move(*role)};
}

std::expected<void, std::string> save(const std::filesystem::path& dir, const DeviceRole& role,
                                      const TokenSeal& seal) {
  DeviceRole stored = role;
  if (auto* terminal = std::get_if<TerminalRole>(&stored)) {
    auto sealed = seal.seal(terminal->device_token);
    if (!sealed) return std::unexpected(sealed.error());
    terminal->device_token = std::move(*sealed);
  }
  return hub::write_file_atomically(dir / kDeviceFile, device_json(stored), 0600);
}

std::expected<void, std::string> remove(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::remove(dir / kDeviceFile, ec);
  if (ec) return std::unexpected((dir / kDeviceFile).string() + ": " + ec.message());
  return {};
}

}  // namespace kelpo::app::role
