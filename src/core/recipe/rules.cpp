#include "core/recipe/rules.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/text.hpp"

namespace kelpo::core::recipe {
namespace {

using validate::code::duplicate;
using validate::code::invalid;
using validate::code::out_of_range;
using validate::code::required;
using validate::code::too_long;

bool qty_in_range(std::int64_t q) { return q >= 0 && q <= kMaxQtyMilli; }

// One quantity per size, each within range. Returns false when it pushed an error.
bool check_qtys(FieldErrors& errors, const std::string& field,
                const std::vector<std::int64_t>& qtys, std::size_t sizes) {
  if (qtys.size() != sizes) {
    validate::push_error(errors, field, invalid);
    return false;
  }
  if (!std::ranges::all_of(qtys, qty_in_range)) {
    validate::push_error(errors, field, out_of_range);
    return false;
  }
  return true;
}

void check_sizes(FieldErrors& errors, std::vector<RecipeSizeInput>& sizes) {
  const std::size_t count = sizes.size();
  if (count == 0) validate::push_error(errors, "sizes", required);
  if (count > kMaxSizes) validate::push_error(errors, "sizes", validate::code::too_many);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string field = validate::path("sizes", i, "name");
    if (count <= 1) {
      // A single size may stay unnamed: that is a recipe without sizes.
      sizes[i].name = std::string(text::trim(sizes[i].name));
      if (text::scalar_count(sizes[i].name) > kSizeNameLimit) {
        validate::push_error(errors, field, too_long);
      }
      continue;
    }
    sizes[i].name = validate::required_text(errors, field, sizes[i].name, kSizeNameLimit);
    const bool repeated = std::any_of(sizes.begin(), sizes.begin() + i, [&](const auto& earlier) {
      return text::ascii_iequal(earlier.name, sizes[i].name);
    });
    if (repeated) validate::push_error(errors, field, duplicate);
  }
}

void check_line(FieldErrors& errors, std::vector<RecipeLineInput>& lines, std::size_t i,
                std::size_t sizes) {
  RecipeLineInput& line = lines[i];
  const bool repeated = std::any_of(lines.begin(), lines.begin() + i, [&](const auto& earlier) {
    return earlier.ingredient_id == line.ingredient_id;
  });
  if (repeated) validate::push_error(errors, validate::path("lines", i, "ingredientId"), duplicate);

  const std::string qtys_field = validate::path("lines", i, "qtys");
  if (check_qtys(errors, qtys_field, line.qtys, sizes) &&
      std::ranges::all_of(line.qtys, [](std::int64_t q) { return q == 0; })) {
    validate::push_error(errors, qtys_field, required);  // used in no size at all
  }

  if (line.extra_allowed) {
    validate::check_range(errors, validate::path("lines", i, "extraQtyMilli"), line.extra_qty_milli,
                          1, kMaxQtyMilli);
    validate::check_range(errors, validate::path("lines", i, "extraPriceCents"),
                          line.extra_price_cents, 0, kMaxAmountCents);
  }
}

void check_option(FieldErrors& errors, const std::string& group_path,
                  std::vector<RecipeOptionInput>& options, std::size_t j, std::size_t sizes) {
  RecipeOptionInput& option = options[j];
  const std::string p = validate::path(group_path + ".options", j);
  const auto field = [&p](std::string_view member) { return p + "." + std::string(member); };

  if (option.label) {
    const std::string_view trimmed = text::trim(*option.label);
    option.label = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
  }
  if (!option.ingredient_id && !option.label) {
    validate::push_error_at(errors, field("label"), required);
  }
  if (option.ingredient_id) {
    const bool repeated =
        std::any_of(options.begin(), options.begin() + j, [&](const RecipeOptionInput& earlier) {
          return earlier.ingredient_id == option.ingredient_id;
        });
    if (repeated) validate::push_error_at(errors, field("ingredientId"), duplicate);
    check_qtys(errors, field("qtys"), option.qtys, sizes);  // zeros are allowed here
  }
  if (option.label && text::scalar_count(*option.label) > kOptionLabelLimit) {
    validate::push_error_at(errors, field("label"), too_long);
  }
  validate::check_range(errors, field("priceDeltaCents"), option.price_delta_cents,
                        -kMaxAmountCents, kMaxAmountCents);
  if (option.extra_allowed) {
    if (option.ingredient_id) {
      validate::check_range(errors, field("extraQtyMilli"), option.extra_qty_milli, 1,
                            kMaxQtyMilli);
    }
    validate::check_range(errors, field("extraPriceCents"), option.extra_price_cents, 0,
                          kMaxAmountCents);
  }

  if (!option.ingredient_id) {
    option.qtys.assign(sizes, 0);
    option.extra_qty_milli = 0;
  }
  if (!option.extra_allowed) {
    option.extra_qty_milli = 0;
    option.extra_price_cents = 0;
  }
}

void check_group(FieldErrors& errors, RecipeGroupInput& group, std::size_t g, std::size_t sizes) {
  const std::string group_path = validate::path("groups", g);
  const auto field = [&group_path](std::string_view member) {
    return group_path + "." + std::string(member);
  };
  const std::size_t n = group.options.size();

  group.name = validate::required_text(errors, field("name"), group.name, kGroupNameLimit);
  if (n == 0) validate::push_error_at(errors, field("options"), required);
  if (group.min_select < 0 || std::cmp_greater(group.min_select, n)) {
    validate::push_error_at(errors, field("minSelect"), out_of_range);
  }
  if (group.max_select && (*group.max_select < 1 || *group.max_select < group.min_select)) {
    validate::push_error_at(errors, field("maxSelect"), out_of_range);
  }
  if (group.free_count < 0) validate::push_error_at(errors, field("freeCount"), out_of_range);
  if (group.max_select) {
    const auto defaults = std::ranges::count_if(
        group.options, [](const RecipeOptionInput& o) { return o.is_default; });
    if (std::cmp_greater(defaults, *group.max_select)) {
      validate::push_error_at(errors, field("options"), "too_many_defaults");
    }
  }
  for (std::size_t j = 0; j < n; ++j) check_option(errors, group_path, group.options, j, sizes);
}

}  // namespace

std::vector<RecipeLineInput> clear_disallowed_extras(std::vector<RecipeLineInput> lines) {
  for (RecipeLineInput& line : lines) {
    if (line.extra_allowed) continue;
    line.extra_qty_milli = 0;
    line.extra_price_cents = 0;
  }
  return lines;
}

Validated<RecipeInput> validate_recipe_input(RecipeInput input) {
  FieldErrors errors;
  input.name = validate::required_text(errors, "name", input.name, kRecipeNameLimit);
  check_sizes(errors, input.sizes);
  const std::size_t sizes = input.sizes.size();
  for (std::size_t i = 0; i < input.lines.size(); ++i) check_line(errors, input.lines, i, sizes);
  for (std::size_t g = 0; g < input.groups.size(); ++g) {
    check_group(errors, input.groups[g], g, sizes);
  }
  input.prep_notes =
      validate::optional_text(errors, "prepNotes", input.prep_notes, kPrepNotesLimit);
  if (errors.empty()) input.lines = clear_disallowed_extras(std::move(input.lines));
  return validate::finish(std::move(errors), std::move(input));
}

}  // namespace kelpo::core::recipe
