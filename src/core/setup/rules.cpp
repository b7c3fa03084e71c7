#include "core/setup/rules.hpp"

#include <algorithm>
#include <utility>

#include "core/money.hpp"
#include "core/staff/pin.hpp"
#include "core/text.hpp"
#include "core/time_zone.hpp"

namespace kelpo::core::setup {
namespace {

bool is_zone_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '/' || c == '_';
}

bool has_zone_form(std::string_view name) {
  return name.size() <= kTimezoneMaxBytes && name.find('/') != std::string_view::npos &&
         std::all_of(name.begin(), name.end(), is_zone_name_char);
}

}  // namespace

bool is_valid_timezone(std::string_view timezone) {
  if (timezone == "UTC") return true;
  // The form check keeps odd texts away from the database; the lookup then refuses names of
  // the right form that are no zone at all, so local days never run on an unknown zone.
  return has_zone_form(timezone) && time_zone::is_known(timezone);
}

Validated<ValidatedSetup> validate_setup_input(SetupInput input) {
  FieldErrors errors;
  ValidatedSetup out;
  out.tax_inclusive = input.tax_inclusive;

  out.restaurant_name = validate::required_text(errors, "restaurantName", input.restaurant_name,
                                                kRestaurantNameLimit);
  out.owner_name = validate::required_text(errors, "ownerName", input.owner_name, kOwnerNameLimit);

  out.currency = text::ascii_upper(text::trim(input.currency));
  if (const auto digits = currency::lookup(out.currency)) {
    out.currency_digits = static_cast<std::uint8_t>(*digits);
  } else {
    validate::push_error(errors, "currency", validate::code::unsupported);
  }

  out.timezone = std::string(text::trim(input.timezone));
  if (!is_valid_timezone(out.timezone)) {
    validate::push_error(errors, "timezone", validate::code::invalid);
  }

  out.locale = std::string(text::trim(input.locale));
  if (out.locale != "en" && out.locale != "es") {
    validate::push_error(errors, "locale", validate::code::unsupported);
  }

  pin::check_pin(errors, "ownerPin", input.owner_pin);
  out.owner_pin = std::move(input.owner_pin);

  std::size_t defaults = 0;
  out.tax_rates.reserve(input.tax_rates.size());
  for (std::size_t i = 0; i < input.tax_rates.size(); ++i) {
    const TaxRateInput& rate = input.tax_rates[i];
    std::string name = validate::required_text(errors, validate::path("taxRates", i, "name"),
                                               rate.name, kTaxRateNameLimit);
    // Earlier names are compared whether or not they passed their own checks.
    const bool repeated = std::any_of(
        out.tax_rates.begin(), out.tax_rates.end(),
        [&](const ValidatedTaxRate& earlier) { return text::ascii_iequal(earlier.name, name); });
    if (repeated) {
      validate::push_error_at(errors, validate::path("taxRates", i, "name"),
                              validate::code::duplicate);
    }
    validate::check_range(errors, validate::path("taxRates", i, "rateBp"), rate.rate_bp, 0,
                          kMaxRateBp);
    if (rate.is_default) ++defaults;
    out.tax_rates.push_back({std::move(name), rate.rate_bp, rate.is_default});
  }
  if (!out.tax_rates.empty() && defaults != 1) {
    validate::push_error(errors, "taxRates", "one_default_required");
  }

  return validate::finish(std::move(errors), std::move(out));
}

}  // namespace kelpo::core::setup
