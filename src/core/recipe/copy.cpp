#include "core/recipe/copy.hpp"

#include <utility>

#include "core/text.hpp"

namespace kelpo::core::recipe {
namespace {

// The byte length of the first `count` characters of well-formed UTF-8 `text`.
std::size_t prefix_bytes(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    if (seen == count) return i;
    ++seen;
  }
  return text.size();
}

}  // namespace

std::string copy_name(std::string_view name) {
  const std::size_t keep = kCopyNameLimit - text::scalar_count(kCopySuffix);
  const std::string_view head = name.substr(0, prefix_bytes(name, keep));
  const std::string_view trimmed = text::trim(head);
  // Only the end is trimmed; a trimmed-away whole leaves nothing.
  const std::size_t end =
      trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() - head.data()) + trimmed.size();
  std::string out(head.substr(0, end));
  out += kCopySuffix;
  return out;
}

RecipeInput page_to_input(const Recipe& recipe, std::string name) {
  RecipeInput input;
  input.name = std::move(name);
  input.prep_notes = recipe.prep_notes;
  for (const RecipeSizeView& size : recipe.sizes) {
    input.sizes.push_back({.id = std::nullopt, .name = size.name});
  }
  for (const RecipeLineView& line : recipe.lines) {
    input.lines.push_back({.id = std::nullopt,
                           .ingredient_id = line.ingredient_id,
                           .qtys = line.qtys,
                           .removable = line.removable,
                           .extra_allowed = line.extra_allowed,
                           .extra_qty_milli = line.extra_qty_milli,
                           .extra_price_cents = line.extra_price_cents});
  }
  for (const RecipeGroupView& group : recipe.groups) {
    RecipeGroupInput copy{.id = std::nullopt,
                          .name = group.name,
                          .min_select = group.min_select,
                          .max_select = group.max_select,
                          .free_count = group.free_count,
                          .options = {}};
    for (const RecipeOptionView& option : group.options) {
      copy.options.push_back({.id = std::nullopt,
                              .ingredient_id = option.ingredient_id,
                              .label = option.label,
                              .qtys = option.qtys,
                              .is_default = option.is_default,
                              .price_delta_cents = option.price_delta_cents,
                              .extra_allowed = option.extra_allowed,
                              .extra_qty_milli = option.extra_qty_milli,
                              .extra_price_cents = option.extra_price_cents});
    }
    input.groups.push_back(std::move(copy));
  }
  return input;
}

}  // namespace kelpo::core::recipe
