#include "core/menu/rules.hpp"

#include <algorithm>
#include <utility>

#include "core/text.hpp"

namespace kelpo::core::menu {
namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

void check_rate(FieldErrors& errors, std::int64_t rate_bp) {
  validate::check_range(errors, "rateBp", rate_bp, 0, kMaxRateBp);
}

void check_price(FieldErrors& errors, std::int64_t price_cents) {
  validate::check_range(errors, "priceCents", price_cents, 0, kMaxPriceCents);
}

// A clearable text of a patch: absent stays absent; null or blank becomes a clear.
json::Patch<std::string> check_clearable(FieldErrors& errors, std::string_view field,
                                         const json::Patch<std::string>& value, std::size_t limit) {
  if (value.is_absent()) return value;
  // Present: a text that is null or blank after trimming is an explicit clear.
  auto text = validate::optional_text(errors, field, value.as_optional(), limit);
  return text ? json::Patch<std::string>(std::move(*text)) : json::Patch<std::string>::null();
}

}  // namespace

std::string normalize_color(FieldErrors& errors, std::string_view color) {
  std::string out = text::ascii_lower(text::trim(color));
  const bool valid =
      out.size() == 7 && out[0] == '#' && std::all_of(out.begin() + 1, out.end(), is_hex_digit);
  if (!valid) validate::push_error(errors, "color", validate::code::invalid);
  return out;
}

std::optional<std::string> check_code(FieldErrors& errors, std::string_view field,
                                      const std::optional<std::string>& value) {
  return validate::optional_text(errors, field, value, kCodeLimit);
}

std::optional<std::string> check_description(FieldErrors& errors,
                                             const std::optional<std::string>& value) {
  return validate::optional_text(errors, "description", value, kDescriptionLimit);
}

Validated<CategoryInput> validate_category_input(CategoryInput input) {
  FieldErrors errors;
  input.name = validate::required_text(errors, "name", input.name, kCategoryNameLimit);
  input.color = normalize_color(errors, input.color.value_or(std::string(kDefaultColor)));
  return validate::finish(std::move(errors), std::move(input));
}

Validated<CategoryPatch> validate_category_patch(CategoryPatch input) {
  FieldErrors errors;
  if (input.name) {
    input.name = validate::required_text(errors, "name", *input.name, kCategoryNameLimit);
  }
  if (input.color) input.color = normalize_color(errors, *input.color);
  return validate::finish(std::move(errors), std::move(input));
}

Validated<TaxRateNew> validate_tax_rate_new(TaxRateNew input) {
  FieldErrors errors;
  input.name = validate::required_text(errors, "name", input.name, kTaxRateNameLimit);
  check_rate(errors, input.rate_bp);
  return validate::finish(std::move(errors), std::move(input));
}

Validated<TaxRatePatch> validate_tax_rate_patch(TaxRatePatch input) {
  FieldErrors errors;
  if (input.name) {
    input.name = validate::required_text(errors, "name", *input.name, kTaxRateNameLimit);
  }
  if (input.rate_bp) check_rate(errors, *input.rate_bp);
  return validate::finish(std::move(errors), std::move(input));
}

Validated<ProductInput> validate_product_input(ProductInput input) {
  FieldErrors errors;
  input.name = validate::required_text(errors, "name", input.name, kProductNameLimit);
  check_price(errors, input.price_cents);
  input.sku = check_code(errors, "sku", input.sku);
  input.barcode = check_code(errors, "barcode", input.barcode);
  input.description = check_description(errors, input.description);
  return validate::finish(std::move(errors), std::move(input));
}

Validated<ProductPatch> validate_product_patch(ProductPatch input) {
  FieldErrors errors;
  if (input.name) {
    input.name = validate::required_text(errors, "name", *input.name, kProductNameLimit);
  }
  if (input.price_cents) check_price(errors, *input.price_cents);
  input.sku = check_clearable(errors, "sku", input.sku, kCodeLimit);
  input.barcode = check_clearable(errors, "barcode", input.barcode, kCodeLimit);
  input.description = check_clearable(errors, "description", input.description, kDescriptionLimit);
  return validate::finish(std::move(errors), std::move(input));
}

}  // namespace kelpo::core::menu
