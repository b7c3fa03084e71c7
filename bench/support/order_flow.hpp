#pragma once

// The order flow the order benchmarks share: a hub made ready to sell through the API, one
// 3-line takeout order taken from create to cash payment, and the statements one such order
// runs, recorded through the hub's own router in this process.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.hpp"
#include "support/api_client.hpp"
#include "support/sql_replay.hpp"

namespace kelpo::bench {

// The answer's JSON when it has the expected status; throws std::runtime_error otherwise.
core::json::Json parsed(const ApiAnswer& answer, int expected, const char* what);
std::string text_of(const core::json::Json& object, const char* name);
std::int64_t integer_of(const core::json::Json& object, const char* name);
// A fresh Idempotency-Key and the staff session.
ApiHeaders keyed(const std::string& session);

struct Till {
  std::string session;  // the owner's staff session
  std::vector<std::string> products;
};

// A fresh hub made ready to sell through the API, as a restaurant's first day starts: first-run
// setup, the owner signed in, an open shift, a category and three products.
Till set_up(const ApiCall& call);
// Adds a category named `name` with `products` (name, price in cents), their ids to the till's.
void add_category(const ApiCall& call, Till& till, const std::string& name,
                  std::initializer_list<std::pair<const char*, int>> products);

struct FlowTimes {
  double create = 0, send = 0, pay = 0, whole = 0;
};

// One order from the register: create, send, pay its total in cash. Throws on any other answer.
// `between_steps` runs after the create and after the send.
FlowTimes order_flow(const ApiCall& call, const Till& till,
                     const std::function<void()>& between_steps = {});

// The hub's router in this process on the store at `dir`/kelpo.db, every connection of it
// attached to `recorder`; the store closes with it.
class RecordedRouter {
 public:
  RecordedRouter(const std::filesystem::path& dir, SqlRecorder& recorder);
  ~RecordedRouter();
  RecordedRouter(const RecordedRouter&) = delete;
  RecordedRouter& operator=(const RecordedRouter&) = delete;

  ApiAnswer call(std::string_view method, const std::string& target, const std::string& body,
                 const ApiHeaders& headers);
  ApiCall caller();  // calls this router; valid while it lives

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct RecordedOrder {
  Till till;
  std::vector<RecordedStatement> statements;
  std::int64_t since_ms = 0;  // the recording's span
  std::int64_t until_ms = 0;
  std::vector<std::size_t> steps_at;  // where each step after the first begins in the list
};

// Sets up a store at `dir`/kelpo.db through the hub's router in this process, takes one order to
// warm it, and records the statements of a second, every layer's included. The store is closed
// on return, holding the setup and both orders.
RecordedOrder record_one_order(const std::filesystem::path& dir, SqlRecorder& recorder);

}  // namespace kelpo::bench
