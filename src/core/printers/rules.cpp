#include "core/printers/rules.hpp"

#include <utility>

#include "core/printers/address.hpp"

namespace kelpo::core::printers {

Validated<PrinterInput> validate_printer_input(PrinterInput input) {
  FieldErrors errors;
  input.name = validate::required_text(errors, "name", input.name, kNameLimit);
  const std::size_t before = errors.size();
  input.address = validate::required_text(errors, "address", input.address, kAddressLimit);
  // A device printer is written to as a file: a path that is not a printer's is refused here,
  // before it is stored. Any other address is stored as typed; one that does not read shows as
  // offline and fails its prints with `invalid_address`. One error per member: the form is
  // judged only on an address of acceptable length.
  if (errors.size() == before && input.kind == PrinterKind::Device &&
      !parse_target(input.kind, input.address)) {
    validate::push_error(errors, "address", validate::code::invalid);
  }
  if (input.paper_mm != 58 && input.paper_mm != 80) {
    validate::push_error(errors, "paperMm", validate::code::invalid);
  }
  return validate::finish(std::move(errors), std::move(input));
}

}  // namespace kelpo::core::printers
