#include "app/firewall/firewall.hpp"

#include <sodium.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/json/json.hpp"

namespace kelpo::app::firewall {

namespace {

std::string unicode_lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::string to_json(const FirewallStatus& status) {
  namespace json = core::json;
  json::Object object = json::Object::in_insertion_order();
  object.set("platform", status.platform);
  object.set("state", status.state);
  return json::to_compact(json::Json(std::move(object)));
}

std::string_view platform() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "macos";
#elif defined(__linux__)
  return "linux";
#else
  return "other";
#endif
}

std::string show_rule_argument(std::string_view rule_name) {
  return "advfirewall firewall show rule name=" + quoted(rule_name) + " verbose";
}

RuleState rule_state(const RunResult& run, std::string_view program_path) {
  if (!run.started) return RuleState::undetermined;
  if (run.exit_code != 0) return RuleState::absent;
  return unicode_lower(run.output).find(unicode_lower(program_path)) != std::string::npos
             ? RuleState::present
             : RuleState::absent;
}

FirewallStatus rules_status(const std::optional<std::string>& program_path, const RuleRunner& run,
                            std::string_view platform_word) {
  FirewallStatus status{std::string(platform_word), "unknown"};
  if (!program_path) return status;
  const auto first = rule_state(run(show_rule_argument(kRules[0].name)), *program_path);
  if (first == RuleState::undetermined) return status;
  const auto second = rule_state(run(show_rule_argument(kRules[1].name)), *program_path);
  if (second == RuleState::undetermined) return status;
  status.state = first == RuleState::absent || second == RuleState::absent ? "missing" : "ok";
  return status;
}

std::expected<void, std::string> check_program_path(std::string_view program_path) {
  for (unsigned char c : program_path) {
    if (c == '%' || c == '"' || c == '^' || c == '!' || c < 0x20 || c == 0x7f) {
      return std::unexpected(
          "the program path holds a character the command interpreter would change: " +
          std::string(program_path));
    }
  }
  return {};
}

std::expected<std::string, std::string> elevated_script(std::string_view program_path) {
  if (auto checked = check_program_path(program_path); !checked) {
    return std::unexpected(checked.error());
  }
  std::string commands;
  const auto join = [&](const std::string& command) {
    if (!commands.empty()) commands += " & ";
    commands += command;
  };
  for (const auto& rule : kRules) {
    join("netsh advfirewall firewall delete rule name=" + quoted(rule.name));
  }
  for (const auto& rule : kRules) {
    join("netsh advfirewall firewall add rule name=" + quoted(rule.name) +
         " dir=in action=allow protocol=" + std::string(rule.protocol) +
         " localport=" + std::to_string(rule.port) + " program=" + quoted(program_path) +
         " enable=yes profile=any");
  }
  const std::string arguments = "/c " + commands;
  std::string escaped;
  for (char c : arguments) {
    escaped += c;
    if (c == '\'') escaped += '\'';
  }
  return "$ErrorActionPreference = 'Stop'; Start-Process -FilePath cmd.exe -ArgumentList '" +
         escaped + "' -Verb RunAs -Wait -WindowStyle Hidden";
}

std::string encoded_command(std::string_view script) {
  const auto text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(script.data(), static_cast<int32_t>(script.size())));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.length()) * 2);
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t unit = text.charAt(i);
    bytes += static_cast<char>(unit & 0xff);
    bytes += static_cast<char>(unit >> 8);
  }
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace kelpo::app::firewall
