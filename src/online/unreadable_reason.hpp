#pragma once

#include <cstddef>
#include <string>

#include "core/json/error.hpp"

// Why a message of the service, or the pre-order in it, cannot be read, in words an owner reads
// on the dead-letter screen: the field named as the service writes it (`customer.email`,
// `lines[1].quantity`) and what is wrong with it, instead of the reader's own wording
// ("invalid type: null, expected struct IncomingOrder").
namespace kelpo::online {

// `subject` names what was read ("the message", "the order") when the fault is the whole of it;
// the first `skip` segments of the error's path lead to it and are left out of the field's name.
std::string unreadable_reason(const core::json::ReadError& error, const std::string& subject,
                              std::size_t skip = 0);

}  // namespace kelpo::online
