#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hub/realtime/frame.hpp"

// Which frames reach one session, and in which form: the topics it follows, and for a table
// tablet only its own device, the menu and the orders and guest requests of its own table.
namespace kelpo::store {
class Store;
}

namespace kelpo::hub::realtime {

// The table lookups a tablet's scoping needs; an error is the store failure's text.
struct TableLookups {
  // The table a device is bound to: NULL or no row give nothing.
  std::function<std::expected<std::optional<std::string>, std::string>(std::string_view device_id)>
      device_table;
  // The table of an order or a guest request (entity "order" or "service_request").
  std::function<std::expected<std::optional<std::string>, std::string>(std::string_view entity,
                                                                       std::string_view id)>
      table_of_entity;
};
TableLookups store_table_lookups(store::Store store);

struct TabletScope {
  std::string device_id;
  std::optional<std::string> table_id;
};

struct SessionScope {
  std::vector<std::string> topics;  // empty: every topic
  std::optional<TabletScope> tablet;
  TableLookups lookups;
};

// The text to send this session for the frame, or nothing. Other devices get the shared full
// text; a tablet gets the reduced frame or nothing, and follows its own device's table changes.
// Never fails: a failed lookup drops the frame for this tablet only.
std::optional<std::shared_ptr<const std::string>> scope_frame(SessionScope& scope,
                                                              const EventFrame& frame);

}  // namespace kelpo::hub::realtime
