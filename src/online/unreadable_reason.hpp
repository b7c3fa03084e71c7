#pragma once

#include <cstddef>
#include <string>

#include "core/json/error.hpp"
#include "core/json/value.hpp"
#include "core/online/rules.hpp"

// Why a message of the service, or the pre-order in it, cannot be read, as the dead-letter screen
// says it: a code the interface words in each language, with the field named as the service
// writes it (`customer.email`, `lines[1].quantity`), and the same in English for the log and the
// stored letter ("unreadable order: lines[1].quantity is given twice"), instead of the reader's
// own wording ("invalid type: null, expected struct IncomingOrder").
namespace kelpo::online {

struct UnreadableReason {
  std::string code;          // "given_twice", "missing", "not_text", "negative_total", …
  core::json::Json details;  // {"subject": "message"|"order", "field": …} and the code's values
  std::string text;          // English, in full
};

// What was read: the message as a whole, or the pre-order it carries.
enum class Subject { message, order };

// `subject` is named when the fault is the whole of it; the first `skip` segments of the error's
// path lead to it and are left out of the field's name.
UnreadableReason unreadable_reason(const core::json::ReadError& error, Subject subject,
                                   std::size_t skip = 0);

// The subject itself is not there ("unreadable order: the order is missing").
UnreadableReason subject_missing(Subject subject);

// A pre-order whose money cannot be true.
UnreadableReason impossible_order(const core::online::ImpossibleAmount& amount);

}  // namespace kelpo::online
