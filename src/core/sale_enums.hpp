#pragma once

// Enumerations that the cart and the sales report share with the order and payment records.
// Written with the same names and values as the other records use them.
namespace kelpo::core {

// An ingredient change on a recipe base line: leave it out (remove) or add an extra portion.
enum class Change { Remove, Extra };

// How a payment was taken.
enum class Method { Cash, Card };

// Direction of a cash movement into or out of the drawer.
enum class CashKind { In, Out };

}  // namespace kelpo::core
