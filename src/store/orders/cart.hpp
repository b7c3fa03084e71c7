#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/orders/cart.hpp"
#include "core/orders/pricing_recipe.hpp"
#include "core/orders/quote_records.hpp"
#include "store/db/connection.hpp"
#include "store/orders/errors.hpp"
#include "store/store_error.hpp"

// Cart pricing: a register's, tablet's or online order's lines checked against the live menu and
// each product's recipe, priced and described for display. It only reads, on the connection
// given: a pooled read connection, or the caller's open transaction (whose own writes it then
// sees). Nothing is cached between calls.
namespace kelpo::store::cart {

// Prices `lines` in order. The first failing check of the first failing line decides and nothing
// is priced; an empty list is `no_lines` before any read.
CartResult<core::Quote> price_lines(db::Connection& connection,
                                    std::span<const core::CartLine> lines);

}  // namespace kelpo::store::cart

namespace kelpo::store::recipe {

// Why a line's size does not fit the product's recipe.
enum class SizeRefusal { unknown, required };

// The recipe a line of `product_id` is priced against in the size the line names (or the only
// size): the product's live recipe, its base price for that size (`product_price_cents` when the
// size has no price row), labels and option order. A product without a live recipe prices at
// `product_price_cents` with no size; naming a size for it is `unknown`.
StoreResult<std::expected<core::PricingRecipe, SizeRefusal>> load_for_pricing(
    db::Connection& connection, std::string_view product_id, std::int64_t product_price_cents,
    const std::optional<std::string>& size_id);

}  // namespace kelpo::store::recipe
