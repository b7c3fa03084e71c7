#include "core/settings/rules.hpp"

#include <utility>

#include "core/backup/schedule.hpp"
#include "core/text.hpp"

namespace kelpo::core::settings {

namespace {

// The line without white space at its end; its indentation stays.
std::string_view trim_end(std::string_view line) {
  const std::string_view kept = text::trim(line);
  if (kept.empty()) return {};
  return line.substr(0, static_cast<std::size_t>(kept.data() - line.data()) + kept.size());
}

}  // namespace

std::string normalize_receipt_text(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    // A line's trailing blanks would print as nothing yet count against the limit.
    if (end == std::string_view::npos) {
      joined.append(trim_end(line));
      break;
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    joined.append(trim_end(line)).push_back('\n');
    start = end + 1;
  }
  return std::string(text::trim(joined));
}

Validated<ReceiptSettings> validate_receipt(ReceiptSettings input) {
  FieldErrors errors;
  input.header = normalize_receipt_text(input.header);
  input.footer = normalize_receipt_text(input.footer);
  if (text::scalar_count(input.header) > kReceiptTextLimit) {
    validate::push_error(errors, "header", validate::code::too_long);
  }
  if (text::scalar_count(input.footer) > kReceiptTextLimit) {
    validate::push_error(errors, "footer", validate::code::too_long);
  }
  return validate::finish(std::move(errors), std::move(input));
}

Validated<BackupSettings> validate_backup(BackupSettings input) {
  FieldErrors errors;
  input.folder = validate::optional_text(errors, "folder", input.folder, kBackupFolderLimit);
  if (!backup::parse_hhmm(input.time)) {
    validate::push_error(errors, "time", validate::code::invalid);
  }
  validate::check_range(errors, "everyHours", input.every_hours, 1, 24);
  validate::check_range(errors, "keep", input.keep, 1, 365);
  return validate::finish(std::move(errors), std::move(input));
}

}  // namespace kelpo::core::settings
