#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "store/domain_error.hpp"

// Why a menu or recipe operation refused or failed; the hub converts them in hub/errors/menu.
namespace kelpo::store::menu {

enum class MenuErrorKind {
  not_found,           // the path's id names no live record; `noun()` says which kind
  unknown_category,    // a body's categoryId names no live category
  unknown_tax_rate,    // a body's taxRateId names no live tax rate
  unknown_station,     // a body's stationId names no live work area
  barcode_taken,       // another live product holds the barcode
  category_not_empty,  // live products remain in the category
  tax_rate_in_use,     // live products point at the tax rate
  default_tax_rate,    // the default rate cannot be archived
  store,
};

class MenuError : public DomainError<MenuErrorKind> {
 public:
  using DomainError::DomainError;
  static MenuError not_found(std::string_view noun) { return {Kind::not_found, std::string(noun)}; }

  std::string_view noun() const { return what(); }  // "category", "product", "tax rate"
};

template <class T>
using MenuResult = std::expected<T, MenuError>;

}  // namespace kelpo::store::menu

namespace kelpo::store::recipe {

// The error of the recipe and product-page store operations.
enum class RecipeErrorKind {
  not_found,           // `what()` names it: "product" or "recipe"
  ingredient_missing,  // a line names an ingredient that is missing or archived
  price_count,         // a price list that does not fit the live sizes
  no_sizes,            // a product to copy whose recipe has no live size
  menu,                // a refusal of the product step; `menu()` holds it
  store,
};

class RecipeError : public DomainError<RecipeErrorKind> {
 public:
  using DomainError::DomainError;
  static RecipeError not_found(std::string_view what) {
    return {Kind::not_found, std::string(what)};
  }
  // A refusal of the product step stays itself; its store failure is this error's own.
  RecipeError(menu::MenuError error)
      : DomainError(error.store() ? DomainError(*error.store()) : DomainError(Kind::menu)) {
    if (!error.store()) menu_ = std::move(error);
  }

  const menu::MenuError* menu() const { return menu_ ? &*menu_ : nullptr; }

 private:
  std::optional<menu::MenuError> menu_;
};

template <class T>
using RecipeResult = std::expected<T, RecipeError>;

}  // namespace kelpo::store::recipe
