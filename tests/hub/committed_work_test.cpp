#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devices/escpos.hpp"
#include "devices/loopback_printer.hpp"
#include "hub/api/current_device.hpp"
#include "hub/api/idempotency.hpp"
#include "hub/api/token.hpp"
#include "hub/committed_work_fixture.hpp"
#include "hub/hub.hpp"
#include "hub/late_records.hpp"
#include "hub/log_capture.hpp"
#include "hub/loopback_post.hpp"
#include "hub/loopback_socket.hpp"
#include "hub/outbox.hpp"
#include "hub/routes/order_send.hpp"
#include "hub/routes/orders.hpp"
#include "hub/routes/payments.hpp"
#include "hub/routes/printers.hpp"
#include "hub/routes/service_requests.hpp"
#include "store/failing_statement.hpp"
#include "store/store.hpp"

namespace kelpo::hub {
namespace {

using core::json::Json;

using testing::CommittedWork;
using testing::has_pulse;

enum class Meanwhile { nothing, shift_closed, order_closed };

struct StopCase {
  const char* name;
  const char* kind;  // "send", "payment", "refund", "filing" (a tablet's order), "accept"
  Meanwhile meanwhile;
  // The request's answer was stored apart from its work by an earlier version, and lost with
  // the stop: the copy holds the work with its claim back in flight (a refund).
  bool answer_lost = false;
};

class CommittedWorkStops : public CommittedWork, public ::testing::WithParamInterface<StopCase> {};

// Each request's first commit stands in the copy with its claim in flight; the retry on the
// later start answers that work (same status, same lines sent, same payment or refund), whatever
// changed since, and nothing owed prints twice: the kitchen ticket and the receipt print once, at
// start, the receipt without the drawer's pulse it carries, and the retry prints nothing again
// but that pulse: the cashier asked again within the window, so the drawer opens once for it.
// Each retry is answered from that committed work, as a replay, never by running the request
// again: a refund commits with its answer, which replays; the copy of one whose answer an
// earlier version stored apart (its row back in flight) runs the refund's handler, which answers
// the refund stored under its key. A guests' order
// filed by a kitchen-mode tablet, and one a person accepts for such a tablet, are sent with the
// filing or the acceptance: their retry answers that same request and order, and the ticket
// prints once.
TEST_P(CommittedWorkStops, ARetryAfterAStopAnswersTheCommittedWorkAndPrintsWhatIsOwedOnce) {
  const StopCase& c = GetParam();
  auto first = router_on(state_, table_, "start-1");
  const std::string kind = c.kind;
  std::string path;
  std::string body;
  std::size_t setup_kitchen = 0;  // connections before the request
  std::size_t setup_front = 0;
  std::size_t attempt_kitchen = 0;  // connections of the request's first attempt
  std::size_t attempt_front = 0;
  if (kind == "send") {
    path = "/orders/o/send";
    body = "{}";
    attempt_kitchen = 1;
  } else if (kind == "payment") {
    path = "/orders/o/payments";
    body = R"({"method":"cash","tenderedCents":2000})";
    attempt_kitchen = 1;
    attempt_front = 1;
  } else if (kind == "filing") {
    path = "/service-requests";
    body = R"({"kind":"order","lines":[{"productId":"p1","quantity":2}]})";
    attempt_kitchen = 1;
  } else if (kind == "accept") {
    exec(
        "INSERT INTO service_request (id, table_id, kind, lines, device_id, created_at) VALUES "
        "('sr', 't', 'order', '[{\"productId\":\"p1\",\"quantity\":2}]', 'tabk', 1)");
    path = "/service-requests/sr/accept";
    body = "{}";
    attempt_kitchen = 1;
  } else {
    const auto paid =
        post(*first, "/orders/o/payments", R"({"method":"card","tipCents":0})", "pay", cal_token_);
    ASSERT_EQ(paid.status, 201) << paid.body;
    setup_kitchen = 1;
    setup_front = 1;
    path = "/payments/" + json(paid).find("payment")->find("id")->as_string() + "/refunds";
    body = R"({"amountCents":300,"reason":"cold"})";
  }
  ASSERT_EQ(kitchen_.received(setup_kitchen).size(), setup_kitchen);
  ASSERT_EQ(front_.received(setup_front).size(), setup_front);
  const std::string session =
      kind == "refund" ? mia_token_ : (kind == "filing" ? std::string() : cal_token_);
  copy_armed_ = true;
  const auto answered = post(*first, path, body, "k1", session);
  ASSERT_TRUE(answered.status == 200 || answered.status == 201) << answered.body;
  ASSERT_FALSE(copy_armed_) << "the request's commit was copied";
  const Json original = json(answered);
  // What the first attempt printed is the stopped hub's: counted from here on.
  const std::size_t kitchen_before = setup_kitchen + attempt_kitchen;
  const std::size_t front_before = setup_front + attempt_front;
  ASSERT_EQ(kitchen_.received(kitchen_before).size(), kitchen_before);
  ASSERT_EQ(front_.received(front_before).size(), front_before);

  // The later start, on the copy.
  auto opened = store::Store::open(copy_path());
  ASSERT_TRUE(opened) << opened.error().text();
  auto later = std::make_shared<ServerState>();
  later->store.emplace(std::move(*opened));
  later->clock = &clock_;
  later->pin_hasher = hasher_;
  later->replay_key = state_->replay_key;  // the data folder's, kept across starts
  auto& copy = *later->store;
  if (c.answer_lost) {
    store::testing::exec(copy,
                         "UPDATE idempotency SET status = NULL, body = NULL WHERE key = 'k1'");
  }
  if (c.meanwhile == Meanwhile::shift_closed) {
    store::testing::exec(copy, "UPDATE shift SET closed_at = ?", kT0 + 1);
  } else if (c.meanwhile == Meanwhile::order_closed) {
    // The order paid or sent, or the one the tablet's filing opened.
    store::testing::exec(copy, "UPDATE orders SET status = 'voided'");
  }
  clock_.advance(2'000);
  ASSERT_TRUE(outbox::run_at_start(copy, nullptr, clock_.now_ms()));
  // At start, before any retry: the owed ticket and receipt once each, the receipt without
  // the pulse, and no drawer.
  const std::size_t kitchen_owed = kind == "refund" ? 0 : 1;
  const std::size_t front_owed = kind == "payment" ? 1 : 0;
  const auto at_start_kitchen = kitchen_.received(kitchen_before + kitchen_owed);
  const auto at_start_front = front_.received(front_before + front_owed);
  EXPECT_EQ(at_start_kitchen.size(), kitchen_before + kitchen_owed);
  ASSERT_EQ(at_start_front.size(), front_before + front_owed);
  if (front_owed == 1) EXPECT_FALSE(has_pulse(at_start_front.back()));

  auto retry_router = router_on(later, table_, "start-2");
  const auto retried = post(*retry_router, path, body, "k1", session);
  ASSERT_EQ(retried.status, answered.status) << retried.body;
  if (!c.answer_lost) {
    EXPECT_EQ(retried.headers.find("idempotent-replayed"), "true");
  }
  const Json again = json(retried);
  if (kind == "send") {
    EXPECT_EQ(again.find("sentItemIds")->as_array().size(), 1u);
    EXPECT_EQ(again.find("sentItemIds")->as_array()[0].as_string(), "o-a");
  } else if (kind == "payment") {
    EXPECT_EQ(again.find("payment")->find("id")->as_string(),
              original.find("payment")->find("id")->as_string());
    EXPECT_TRUE(again.find("closed")->as_bool());
    EXPECT_EQ(again.find("sentItemIds")->as_array().size(), 1u);
  } else if (kind == "refund") {
    EXPECT_EQ(again.find("refund")->find("id")->as_string(),
              original.find("refund")->find("id")->as_string());
  } else {
    // The same request, accepted and sent, with the same order, whatever became of it since.
    const Json& request = kind == "filing" ? again : *again.find("request");
    const Json& first_request = kind == "filing" ? original : *original.find("request");
    EXPECT_EQ(request.find("id")->as_string(), first_request.find("id")->as_string());
    EXPECT_EQ(request.find("status")->as_string(), "accepted");
    EXPECT_TRUE(request.find("sent")->as_bool());
    EXPECT_EQ(request.find("orderId")->as_string(), first_request.find("orderId")->as_string());
    EXPECT_EQ(store::testing::scalar<std::int64_t>(
                  copy, "SELECT COUNT(*) FROM orders WHERE table_id = 't'"),
              1);
    EXPECT_EQ(store::testing::scalar<std::int64_t>(copy, "SELECT COUNT(*) FROM service_request"),
              1);
  }
  EXPECT_EQ(again.find("printErrors") ? again.find("printErrors")->as_array().size() : 0u, 0u);
  // A second retry replays the stored answer.
  const auto replayed = post(*retry_router, path, body, "k1", session);
  EXPECT_EQ(replayed.status, answered.status);
  EXPECT_EQ(replayed.body, retried.body);
  // Nothing printed again; the payment's drawer opened once, on the retry.
  const std::size_t front_retry = kind == "payment" ? 1 : 0;
  const auto after_retry = front_.received(front_before + front_owed + front_retry);
  ASSERT_EQ(after_retry.size(), front_before + front_owed + front_retry);
  if (front_retry == 1) EXPECT_EQ(after_retry.back(), devices::escpos::drawer_pulse());
  EXPECT_EQ(kitchen_.received().size(), kitchen_before + kitchen_owed);
  EXPECT_EQ(front_.received().size(), front_before + front_owed + front_retry);
  EXPECT_EQ(store::testing::scalar<std::int64_t>(copy, "SELECT COUNT(*) FROM outbox"), 0);
  EXPECT_EQ(store::testing::scalar<std::int64_t>(copy, "SELECT COUNT(*) FROM payment"),
            kind == "payment" || kind == "refund" ? 1 : 0);
  EXPECT_EQ(store::testing::scalar<std::int64_t>(copy, "SELECT COUNT(*) FROM refund"),
            kind == "refund" ? 1 : 0);
}

// With no retry at all, a start runs what the stopped hub owed once: the ticket and the receipt
// print at the first start after the stop and never at the next; the drawer pulse of a separate
// drawer printer never fires at start, and one owed past the window is dropped with an audit row.
TEST_F(CommittedWork, AStartRunsTheOwedTicketsAndReceiptsOnceAndNeverTheDrawer) {
  devices::testing::LoopbackPrinter drawer;
  exec("UPDATE printer SET opens_drawer = 0 WHERE id = 'rp'");
  exec(
      "INSERT INTO printer (id, name, kind, address, paper_mm, is_receipt, opens_drawer, "
      "created_at, updated_at) VALUES ('dp', 'Drawer', 'network', ?, 58, 0, 1, 1, 1)",
      "127.0.0.1:" + std::to_string(drawer.port()));
  auto first = router_on(state_, table_, "start-1");
  copy_armed_ = true;
  const auto paid = post(*first, "/orders/o/payments", R"({"method":"cash","tenderedCents":2000})",
                         "k1", cal_token_);
  ASSERT_EQ(paid.status, 201) << paid.body;
  ASSERT_FALSE(copy_armed_);
  // The running hub printed the ticket and the receipt and opened the drawer.
  ASSERT_EQ(kitchen_.received(1).size(), 1u);
  ASSERT_EQ(front_.received(1).size(), 1u);
  ASSERT_EQ(drawer.received(1).size(), 1u);

  auto opened = store::Store::open(copy_path());
  ASSERT_TRUE(opened) << opened.error().text();
  const store::Store& copy = *opened;
  EXPECT_EQ(store::testing::scalar<std::int64_t>(
                copy, "SELECT COUNT(*) FROM outbox WHERE state = 'owed'"),
            3);
  clock_.advance(2'000);
  auto ran = outbox::run_at_start(copy, nullptr, clock_.now_ms());
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->printed, 2u);
  EXPECT_EQ(ran->failed, 0u);
  EXPECT_EQ(ran->pulses_dropped, 0u);
  EXPECT_EQ(kitchen_.received(2).size(), 2u);
  EXPECT_EQ(front_.received(2).size(), 2u);
  // The next start prints nothing again; the pulse, owed past the window now, is dropped.
  clock_.advance(outbox::kDrawerWindowMs);
  ran = outbox::run_at_start(copy, nullptr, clock_.now_ms());
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->printed, 0u);
  EXPECT_EQ(ran->pulses_dropped, 1u);
  EXPECT_EQ(store::testing::scalar<std::int64_t>(
                copy, "SELECT COUNT(*) FROM audit_log WHERE action = 'drawer.pulse_dropped'"),
            1);
  EXPECT_EQ(kitchen_.received().size(), 2u);
  EXPECT_EQ(front_.received().size(), 2u);
  EXPECT_EQ(drawer.received().size(), 1u);
}

// A receipt run at start without the pulse it carries leaves that pulse owed to its payment,
// dated from the payment: no start ever fires it, and once the window has passed since the
// payment it is dropped with an audit row.
TEST_F(CommittedWork, AReceiptRunAtStartLeavesItsPulseOwedAndNoStartFiresIt) {
  auto first = router_on(state_, table_, "start-1");
  copy_armed_ = true;
  const auto paid = post(*first, "/orders/o/payments", R"({"method":"cash","tenderedCents":2000})",
                         "k1", cal_token_);
  ASSERT_EQ(paid.status, 201) << paid.body;
  ASSERT_FALSE(copy_armed_);
  ASSERT_EQ(kitchen_.received(1).size(), 1u);
  ASSERT_EQ(front_.received(1).size(), 1u);
  const std::int64_t paid_at = clock_.now_ms();

  auto opened = store::Store::open(copy_path());
  ASSERT_TRUE(opened) << opened.error().text();
  const store::Store& copy = *opened;
  const auto owed_pulses = [&] {
    return store::testing::scalar<std::int64_t>(
        copy, "SELECT COUNT(*) FROM outbox WHERE kind = 'drawer' AND state = 'owed'");
  };
  ASSERT_EQ(owed_pulses(), 0);
  clock_.advance(2'000);
  auto ran = outbox::run_at_start(copy, nullptr, clock_.now_ms());
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->printed, 2u);
  const auto at_start = front_.received(2);
  ASSERT_EQ(at_start.size(), 2u);
  EXPECT_FALSE(has_pulse(at_start.back()));
  EXPECT_EQ(owed_pulses(), 1);
  EXPECT_EQ(store::testing::scalar<std::int64_t>(
                copy, "SELECT created_at FROM outbox WHERE kind = 'drawer' AND key = 'k1'"),
            paid_at);

  // A start inside the window leaves it owed; the first past it drops it.
  ran = outbox::run_at_start(copy, nullptr, clock_.now_ms());
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->printed, 0u);
  EXPECT_EQ(ran->pulses_dropped, 0u);
  EXPECT_EQ(owed_pulses(), 1);
  clock_.advance(outbox::kDrawerWindowMs - 2'000 + 1);
  ran = outbox::run_at_start(copy, nullptr, clock_.now_ms());
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->pulses_dropped, 1u);
  EXPECT_EQ(owed_pulses(), 0);
  EXPECT_EQ(store::testing::scalar<std::int64_t>(
                copy, "SELECT COUNT(*) FROM audit_log WHERE action = 'drawer.pulse_dropped'"),
            1);
  EXPECT_EQ(front_.received().size(), 2u);
  EXPECT_EQ(kitchen_.received().size(), 2u);
}

// A hub started on the copy runs what the stopped one owed beside its first requests: the
// cashier's retry, the first request it answers, waits for them, then replays the payment and
// opens the drawer; the ticket and the receipt (without its drawer pulse) have reached their
// printers once and the start has logged what it ran.
TEST_F(CommittedWork, AHubStartedOnTheCopyPrintsWhatItOwedOnceAndTheRetryWaitsForIt) {
  auto first = router_on(state_, table_, "start-1");
  const std::string body = R"({"method":"cash","tenderedCents":2000})";
  copy_armed_ = true;
  const auto paid = post(*first, "/orders/o/payments", body, "k1", cal_token_);
  ASSERT_EQ(paid.status, 201) << paid.body;
  ASSERT_FALSE(copy_armed_);
  ASSERT_EQ(kitchen_.received(1).size(), 1u);
  ASSERT_EQ(front_.received(1).size(), 1u);

  auto opened = store::Store::open(copy_path());
  ASSERT_TRUE(opened) << opened.error().text();
  clock_.advance(2'000);
  testing::LogCapture log;
  auto started = start(config_on(std::move(*opened), 1));
  ASSERT_TRUE(started) << started.error();
  auto& hub = **started;

  const auto port = local_port(hub);
  const auto retried = testing::post_on_loopback(port, hub.local_token(), "/orders/o/payments",
                                                 "k1", body, {{"X-Staff-Session", cal_token_}});
  ASSERT_EQ(retried.status, 201) << retried.body;
  EXPECT_TRUE(retried.replayed);
  EXPECT_EQ(log.count("print jobs an earlier start owed: 2 printed, 0 failed, 0 drawer pulses "
                      "dropped"),
            1);
  const auto again = core::json::parse(retried.body);
  ASSERT_TRUE(again) << retried.body;
  EXPECT_EQ(again->find("payment")->find("id")->as_string(),
            json(paid).find("payment")->find("id")->as_string());
  EXPECT_EQ(kitchen_.received(2).size(), 2u);
  const auto after_retry = front_.received(3);
  ASSERT_EQ(after_retry.size(), 3u);
  EXPECT_FALSE(has_pulse(after_retry[1]));
  EXPECT_EQ(after_retry.back(), devices::escpos::drawer_pulse());
  hub.shutdown();
  EXPECT_EQ(kitchen_.received().size(), 2u);
  EXPECT_EQ(front_.received().size(), 3u);
}

// A printer switched off: its address takes no connection (the accept queue is full, so the
// handshake goes unanswered), and a job to it waits out its deadline.
class SwitchedOffPrinter {
 public:
  SwitchedOffPrinter() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(::listen(listener_, 0), 0);
    socklen_t size = sizeof at;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(::connect(filler_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  }
  ~SwitchedOffPrinter() {
    ::close(filler_);
    ::close(listener_);
  }
  SwitchedOffPrinter(const SwitchedOffPrinter&) = delete;
  SwitchedOffPrinter& operator=(const SwitchedOffPrinter&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  std::uint16_t port_ = 0;
};

// A hub that starts owing a ticket to a printer switched off serves at once: /health answers
// while the ticket's job still runs, and the retry of the send waits for that job's outcome
// instead, answering the send with the kitchen printer's timeout. Nothing prints twice.
TEST_F(CommittedWork, AStartBesideASwitchedOffPrinterAnswersAtOnce) {
  auto first = router_on(state_, table_, "start-1");
  copy_armed_ = true;
  const auto answered = post(*first, "/orders/o/send", "{}", "k1", cal_token_);
  ASSERT_EQ(answered.status, 200) << answered.body;
  ASSERT_FALSE(copy_armed_);
  SwitchedOffPrinter off;
  auto opened = store::Store::open(copy_path());
  ASSERT_TRUE(opened) << opened.error().text();
  store::testing::exec(*opened, "UPDATE outbox SET printer_address = ?",
                       "127.0.0.1:" + std::to_string(off.port()));
  const store::Store copy = *opened;
  auto config = config_on(std::move(*opened), 2);
  const auto began = std::chrono::steady_clock::now();
  auto started = start(std::move(config));
  ASSERT_TRUE(started) << started.error();
  auto& hub = **started;
  const auto port = local_port(hub);
  const auto health = testing::exchange_on_loopback(
      port, "GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(health);
  const std::string& text = *health;
  const auto took = std::chrono::steady_clock::now() - began;
  const auto owed_then = store::testing::scalar<std::int64_t>(
      copy, "SELECT COUNT(*) FROM outbox WHERE state = 'owed'");
  ASSERT_TRUE(text.starts_with("HTTP/1.1 200")) << text;
  std::cout << "[ measured ] start to the first /health answer beside a switched-off printer: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  // Within the job's deadline the job can only still be running; a machine too loaded to answer
  // by then leaves nothing to tell.
  if (took < std::chrono::milliseconds(2'500)) EXPECT_EQ(owed_then, 1);

  const auto retried = testing::post_on_loopback(port, hub.local_token(), "/orders/o/send", "k1",
                                                 "{}", {{"X-Staff-Session", cal_token_}});
  ASSERT_EQ(retried.status, 200) << retried.body;
  const auto again = core::json::parse(retried.body);
  ASSERT_TRUE(again) << retried.body;
  const auto& failures = again->find("printErrors")->as_array();
  ASSERT_EQ(failures.size(), 1u) << retried.body;
  EXPECT_EQ(failures[0].find("printerId")->as_string(), "kp");
  EXPECT_EQ(failures[0].find("code")->as_string(), "timeout");
  hub.shutdown();
  EXPECT_EQ(kitchen_.received().size(), 1u);
}

// A retry of kept work completes the kept answer with what fails to print now: the send's answer
// is the one it kept, byte for byte, with its `printErrors` naming the kitchen printer that
// cannot be reached, and that answer is what replays after.
TEST_F(CommittedWork, ARetryCompletesTheKeptAnswerWithTheTicketThatFailsNow) {
  auto first = router_on(state_, table_, "start-1");
  copy_armed_ = true;
  const auto answered = post(*first, "/orders/o/send", "{}", "k1", cal_token_);
  ASSERT_EQ(answered.status, 200) << answered.body;
  ASSERT_FALSE(copy_armed_);
  ASSERT_TRUE(answered.body.ends_with(R"("printErrors":[]})")) << answered.body;

  auto opened = store::Store::open(copy_path());
  ASSERT_TRUE(opened) << opened.error().text();
  auto later = std::make_shared<ServerState>();
  later->store.emplace(std::move(*opened));
  later->clock = &clock_;
  later->pin_hasher = hasher_;
  later->replay_key = state_->replay_key;
  // The kitchen printer is gone from its address by the retry (nothing listens on port 1).
  store::testing::exec(*later->store, "UPDATE outbox SET printer_address = '127.0.0.1:1'");
  auto retry_router = router_on(later, table_, "start-2");
  const auto retried = post(*retry_router, "/orders/o/send", "{}", "k1", cal_token_);
  ASSERT_EQ(retried.status, 200) << retried.body;
  const auto at = retried.body.find(R"("printErrors":[{)");
  ASSERT_NE(at, std::string::npos) << retried.body;
  EXPECT_EQ(retried.body.substr(0, at) + R"("printErrors":[]})", answered.body);
  const auto failures = json(retried).find("printErrors")->as_array();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].find("printerId")->as_string(), "kp");
  EXPECT_EQ(failures[0].find("printerName")->as_string(), "Kitchen");
  EXPECT_EQ(failures[0].find("code")->as_string(), "unreachable");
  const auto replayed = post(*retry_router, "/orders/o/send", "{}", "k1", cal_token_);
  EXPECT_EQ(replayed.body, retried.body);
  EXPECT_EQ(store::testing::scalar<std::int64_t>(*later->store, "SELECT COUNT(*) FROM outbox"), 0);
}

// A bill whose printer fails answers 503 and keeps nothing of its request but its work (the
// table marked): the claim is given up, so the retry with the same key runs afresh and the bill
// prints once the printer is back.
TEST_F(CommittedWork, ABillThatFailsToPrintIsNotKeptAndItsRetryPrintsIt) {
  auto router = router_on(state_, table_, "start-1");
  exec("UPDATE printer SET address = '127.0.0.1:1' WHERE id = 'rp'");
  const auto failed = post(*router, "/orders/o/receipt", "", "bill", cal_token_);
  EXPECT_EQ(failed.status, 503) << failed.body;
  EXPECT_EQ(json(failed).find("error")->find("code")->as_string(), "printer_error");
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM idempotency WHERE key = 'bill'"), 0);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM outbox"), 0);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM orders WHERE bill_printed_at IS NOT NULL"),
            1);

  exec("UPDATE printer SET address = ? WHERE id = 'rp'",
       "127.0.0.1:" + std::to_string(front_.port()));
  const auto printed = post(*router, "/orders/o/receipt", "", "bill", cal_token_);
  EXPECT_EQ(printed.status, 204) << printed.body;
  EXPECT_EQ(front_.received(1).size(), 1u);
  const auto replayed = post(*router, "/orders/o/receipt", "", "bill", cal_token_);
  EXPECT_EQ(replayed.status, 204);
  EXPECT_EQ(replayed.headers.find("idempotent-replayed"), "true");
  EXPECT_EQ(front_.received().size(), 1u);
}

// The disk refuses the last write of a send, which records that its ticket printed (what a disk
// that fills between the send's commit and that write does): the ticket stays printed and its
// record waits in the running hub, written once the disk takes writes again, so that neither a
// retry meanwhile nor the next start prints it again, and the retry answers as the send did.
TEST_F(CommittedWork, ATicketWhoseRecordTheDiskRefusedIsRecordedOnceWritesGetThrough) {
  state_->late_records = std::make_shared<LateRecords>(held_store(), std::chrono::milliseconds(20));
  auto first = router_on(state_, table_, "start-1");
  exec("CREATE TRIGGER refuse_forget BEFORE DELETE ON outbox BEGIN SELECT kelpo_fail(13); END");
  exec("CREATE TRIGGER refuse_record BEFORE UPDATE ON outbox BEGIN SELECT kelpo_fail(13); END");
  ::testing::internal::CaptureStderr();
  const auto answered = post(*first, "/orders/o/send", "{}", "k1", cal_token_);
  const auto logged = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(answered.status, 200) << answered.body;
  ASSERT_EQ(kitchen_.received(1).size(), 1u);
  EXPECT_NE(logged.find("database or disk is full"), std::string::npos) << logged;
  EXPECT_EQ(state_->late_records->waiting(), 1u);

  // A retry while the disk still refuses (another start's, which takes the claim over) is
  // refused as the disk's, and prints nothing.
  auto retry = router_on(state_, table_, "start-2");
  ::testing::internal::CaptureStderr();
  const auto refused = post(*retry, "/orders/o/send", "{}", "k1", cal_token_);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(refused.status, 507) << refused.body;
  EXPECT_EQ(kitchen_.received().size(), 1u);

  // The disk takes writes again: the record is written by the running hub.
  exec("DROP TRIGGER refuse_forget");
  exec("DROP TRIGGER refuse_record");
  for (int i = 0; i < 1000 && state_->late_records->waiting() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(state_->late_records->waiting(), 0u);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM outbox WHERE state = 'owed'"), 0);

  // The next start prints nothing; the retry answers as the send did, printing nothing.
  const auto ran = outbox::run_at_start(held_store(), nullptr, clock_.now_ms());
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->printed, 0u);
  const auto retried = post(*retry, "/orders/o/send", "{}", "k1", cal_token_);
  EXPECT_EQ(retried.status, 200) << retried.body;
  EXPECT_EQ(retried.body, answered.body);
  EXPECT_EQ(kitchen_.received().size(), 1u);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM outbox"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, CommittedWorkStops,
    ::testing::Values(
        StopCase{"send", "send", Meanwhile::nothing},
        StopCase{"send, shift closed", "send", Meanwhile::shift_closed},
        StopCase{"send, order closed", "send", Meanwhile::order_closed},
        StopCase{"payment", "payment", Meanwhile::nothing},
        StopCase{"payment, shift closed", "payment", Meanwhile::shift_closed},
        StopCase{"payment, order closed", "payment", Meanwhile::order_closed},
        StopCase{"refund", "refund", Meanwhile::nothing},
        StopCase{"refund, shift closed", "refund", Meanwhile::shift_closed},
        StopCase{"refund, order closed", "refund", Meanwhile::order_closed},
        StopCase{"refund answered apart", "refund", Meanwhile::nothing, true},
        StopCase{"refund answered apart, shift closed", "refund", Meanwhile::shift_closed, true},
        StopCase{"refund answered apart, order closed", "refund", Meanwhile::order_closed, true},
        StopCase{"filing", "filing", Meanwhile::nothing},
        StopCase{"filing, shift closed", "filing", Meanwhile::shift_closed},
        StopCase{"filing, order closed", "filing", Meanwhile::order_closed},
        StopCase{"accept", "accept", Meanwhile::nothing},
        StopCase{"accept, shift closed", "accept", Meanwhile::shift_closed},
        StopCase{"accept, order closed", "accept", Meanwhile::order_closed}),
    [](const auto& info) {
      std::string name;
      for (const char ch : std::string_view(info.param.name)) {
        if (ch != ',') name += ch == ' ' ? '_' : ch;
      }
      return name;
    });

}  // namespace
}  // namespace kelpo::hub
