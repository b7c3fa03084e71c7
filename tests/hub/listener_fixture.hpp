#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "hub/api/current_device.hpp"
#include "hub/net/server.hpp"

namespace kelpo::hub::testing {

// A listener on a free loopback port, dropped after each test.
class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bound = runtime.bind("127.0.0.1", 0);
    ASSERT_TRUE(bound) << bound.error();
    listener = std::move(*bound);
  }
  void TearDown() override { listener.reset(); }

  ServerRuntime runtime{2, 4};
  std::unique_ptr<Listener> listener;
};

// Answers "done <path>" at once, except "/slow": that one signals `entered` and then waits for
// `release`, so a test can stop the listener while a request is still running.
struct SlowPathGate {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();

  void serve_on(Listener& listener) {
    listener.serve_plain([this, released = released](Request& r) {
      if (r.path == "/slow") {
        entered.set_value();
        released.wait();
      }
      return Response::text(200, "done " + r.path);
    });
  }
};

// Admits every request with a 2 MB body limit, as the device its `x-device` header names (a
// stranger without one), and answers how many body bytes it read.
inline Dispatch admitting_devices() {
  return Dispatch(
      [](Request& r) {
        if (const auto device = r.headers.find("x-device")) {
          r.device =
              std::make_shared<const CurrentDevice>(CurrentDevice{.id = std::string(*device)});
        }
        return Admission{.answer = std::nullopt, .body_limit = 2'000'000};
      },
      [](Request& r) { return Response::text(200, "read " + std::to_string(r.body.size())); });
}

}  // namespace kelpo::hub::testing
