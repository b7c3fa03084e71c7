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
#include "store/store_error.hpp"

// Cart pricing: a register's, tablet's or online order's lines checked against the live menu and
// each product's recipe, priced and described for display. It only reads, on the connection
// given: a pooled read connection, or the caller's open transaction (whose own writes it then
// sees). Nothing is cached between calls.
namespace kelpo::store::cart {

// Why a cart was not priced. A line error names the first failing line by its 0-based position,
// the line's member (`quantity`, `productId`, `sizeId`, `ingredients`, `options`) and the code.
class CartError {
 public:
  enum class Kind { store_failure, line_invalid, no_lines };

  static CartError line(std::size_t index, std::string_view field, std::string_view code) {
    CartError error(Kind::line_invalid);
    error.index_ = index;
    error.field_ = field;
    error.code_ = code;
    return error;
  }
  static CartError no_lines() { return CartError(Kind::no_lines); }
  CartError(StoreError error) : kind_(Kind::store_failure), store_(std::move(error)) {}
  CartError(db::Error error) : CartError(StoreError(std::move(error))) {}

  Kind kind() const { return kind_; }
  std::size_t index() const { return index_; }
  const std::string& field() const { return field_; }
  const std::string& code() const { return code_; }
  const StoreError* store() const { return store_ ? &*store_ : nullptr; }

  // The same line error under another position: a caller that priced a subset of its lines
  // reports the line where it stood in the request.
  CartError at(std::size_t index) const {
    CartError copy = *this;
    copy.index_ = index;
    return copy;
  }

 private:
  explicit CartError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::size_t index_ = 0;
  std::string field_;
  std::string code_;
  std::optional<StoreError> store_;
};

template <class T>
using CartResult = std::expected<T, CartError>;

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
