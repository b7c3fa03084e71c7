#include "devices/bluetooth/central.hpp"

namespace kelpo::devices::bluetooth {
namespace {

class NoCentral final : public BleCentral {
 public:
  BleResult<std::vector<std::shared_ptr<BleAdapter>>> adapters() override { return {}; }
};

}  // namespace

std::shared_ptr<BleCentral> no_central() { return std::make_shared<NoCentral>(); }

}  // namespace kelpo::devices::bluetooth
