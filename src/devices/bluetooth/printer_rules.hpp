#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/bluetooth/central.hpp"

// The radio-free rules of Bluetooth printing: which devices look like printers, which
// characteristic a job is written to, how an address is written.
namespace kelpo::devices::bluetooth {

// Whether a device's name or advertised services look like a receipt printer.
bool likely_printer(const std::optional<std::string>& name,
                    const std::vector<std::string>& services);

enum class WriteMode { with_response, without_response };
struct WriteChoice {
  std::size_t index;
  WriteMode mode;
};
// The characteristic a job is written to: the first known printer pair (in table order), else
// the first writable one outside the standard services; none when nothing qualifies.
std::optional<WriteChoice> pick_write_characteristic(const std::vector<Characteristic>& candidates);

// "AA:BB:CC:DD:EE:FF".
std::string address_text(const std::array<std::uint8_t, 6>& address);

}  // namespace kelpo::devices::bluetooth
