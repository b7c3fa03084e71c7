#include "store/devices/printers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/settings_readers.hpp"
#include "store/staff_fixture.hpp"

namespace kelpo::store {
namespace {

using core::PrinterInput;
using core::PrinterKind;
using Texts = std::vector<std::string>;

constexpr std::int64_t kNow = 1'800'000'000'000;

PrinterInput input(std::string name, bool receipt = false, bool drawer = false) {
  return PrinterInput{std::move(name), PrinterKind::Network, "10.0.0.9:9100", 80, receipt, drawer};
}

class PrintersStoreTest : public testing::StaffStoreTest {
 protected:
  void SetUp() override {
    StaffStoreTest::SetUp();
    staff_ = add_staff("Olga", {.role = "owner"});
  }

  db::OwnedWriteTransaction begin() {
    auto tx = store().begin();
    EXPECT_TRUE(tx) << tx.error().text();
    return std::move(*tx);
  }

  std::string create(const PrinterInput& in) {
    auto tx = begin();
    auto made = printers::create(tx, in, staff_, kNow);
    EXPECT_TRUE(made) << made.error().text();
    EXPECT_TRUE(tx.commit());
    return made ? made->id : std::string();
  }
  std::optional<core::Printer> update(const std::string& id, const PrinterInput& in) {
    auto tx = begin();
    auto changed = printers::update(tx, id, in, staff_, kNow + 1);
    EXPECT_TRUE(changed) << changed.error().text();
    EXPECT_TRUE(tx.commit());
    return changed ? *changed : std::nullopt;
  }
  bool archive(const std::string& id) {
    auto tx = begin();
    auto done = printers::archive(tx, id, staff_, kNow + 2);
    EXPECT_TRUE(done) << done.error().text();
    EXPECT_TRUE(tx.commit());
    return done && *done;
  }

  // "name receipt-flag drawer-flag" of every live printer, in list order.
  Texts listed() {
    auto conn = store().acquire();
    EXPECT_TRUE(conn);
    auto list = printers::list(conn->connection());
    EXPECT_TRUE(list) << list.error().text();
    Texts out;
    for (const auto& p : list.value_or(std::vector<core::Printer>{})) {
      out.push_back(p.name + (p.is_receipt ? " R" : " -") + (p.opens_drawer ? "D" : "-"));
    }
    return out;
  }
  std::optional<std::string> receipt_name() {
    auto conn = store().acquire();
    auto p = printers::receipt_printer(conn->connection()).value();
    return p ? std::optional(p->name) : std::nullopt;
  }
  std::optional<std::string> drawer_name() {
    auto conn = store().acquire();
    auto p = printers::drawer_printer(conn->connection()).value();
    return p ? std::optional(p->name) : std::nullopt;
  }
  // The events written since the last look, as "type entity_id payload".
  Texts take_events() {
    Texts out = store()
                    .query(
                        "SELECT type || ' ' || entity_id || ' ' || payload FROM event "
                        "WHERE seq > ? ORDER BY seq",
                        seen_)
                    .fetch_all([](const db::Row& row) { return row.get_at<std::string>(0); })
                    .value();
    seen_ = scalar<std::int64_t>("SELECT coalesce(max(seq), 0) FROM event");
    return out;
  }
  static std::string updated(const std::string& id) {
    return "printer.updated " + id + R"( {"id":")" + id + R"("})";
  }

  std::string staff_;
  std::int64_t seen_ = 0;
};

// The first printer takes the receipt flag by itself; a flag set on another printer moves there.
// Each write leaves one "printer.updated" event naming the printer.
TEST_F(PrintersStoreTest, FlagsMoveAndEveryWriteIsAnEvent) {
  take_events();
  const auto zeta = create(input("Zeta"));
  EXPECT_EQ(listed(), (Texts{"Zeta R-"}));
  const auto bar = create(input("Bar", false, true));
  EXPECT_EQ(listed(), (Texts{"Zeta R-", "Bar -D"}));
  const auto cafe = create(input("Cafe", true, true));
  EXPECT_EQ(listed(), (Texts{"Cafe RD", "Bar --", "Zeta --"}));
  EXPECT_EQ(take_events(), (Texts{updated(zeta), updated(bar), updated(cafe)}));

  const auto changed = update(zeta, input("Zeta 2", true, false));
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->name, "Zeta 2");
  EXPECT_TRUE(changed->is_receipt);
  EXPECT_EQ(listed(), (Texts{"Zeta 2 R-", "Bar --", "Cafe -D"}));
  EXPECT_EQ(receipt_name(), "Zeta 2");
  EXPECT_EQ(drawer_name(), "Cafe");

  // Flags are stored as given: clearing both leaves no receipt and no drawer printer.
  ASSERT_TRUE(update(zeta, input("Zeta 2")));
  ASSERT_TRUE(update(cafe, input("Cafe")));
  EXPECT_EQ(listed(), (Texts{"Bar --", "Cafe --", "Zeta 2 --"}));
  EXPECT_EQ(receipt_name(), std::nullopt);
  EXPECT_EQ(drawer_name(), std::nullopt);
  EXPECT_EQ(take_events(), (Texts{updated(zeta), updated(zeta), updated(cafe)}));
}

// Without a flagged printer the only printer serves receipts; with two, none does. The drawer
// never falls back.
TEST_F(PrintersStoreTest, ReceiptFallbackOnlyForASinglePrinter) {
  const auto only = create(input("Only"));
  ASSERT_TRUE(update(only, input("Only")));
  EXPECT_EQ(listed(), (Texts{"Only --"}));
  EXPECT_EQ(receipt_name(), "Only");
  EXPECT_EQ(drawer_name(), std::nullopt);
  create(input("Second"));  // a receipt printer is missing, so the new one takes the flag
  EXPECT_EQ(receipt_name(), "Second");
  ASSERT_TRUE(update(only, input("Only")));
  const auto second_id = scalar<std::string>("SELECT id FROM printer WHERE name = 'Second'");
  ASSERT_TRUE(update(second_id, input("Second")));
  EXPECT_EQ(receipt_name(), std::nullopt);
}

// An archived printer leaves the lists with its flags and its work-area links; writes to it,
// like writes to an id that never was, change nothing and leave no event.
TEST_F(PrintersStoreTest, ArchivingDropsFlagsAndLinks) {
  const auto gone = create(input("Gone", true, true));
  const auto kept = create(input("Kept"));
  const auto grill = add_station("Grill");
  exec("INSERT INTO station_printer (station_id, printer_id) VALUES (?, ?), (?, ?)", grill, gone,
       grill, kept);
  take_events();

  EXPECT_TRUE(archive(gone));
  EXPECT_EQ(take_events(), (Texts{updated(gone)}));
  EXPECT_EQ(listed(), (Texts{"Kept --"}));
  EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM station_printer WHERE printer_id = ?", gone),
            0);
  EXPECT_EQ(
      scalar<std::int64_t>(
          "SELECT is_receipt + opens_drawer + (archived_at IS NULL) FROM printer WHERE id = ?",
          gone),
      0);
  {
    auto conn = store().acquire();
    EXPECT_EQ(printers::get(conn->connection(), gone).value(), std::nullopt);
    const auto still = printers::get(conn->connection(), kept).value();
    ASSERT_TRUE(still);
    EXPECT_EQ(still->station_ids, (Texts{grill}));
  }

  for (const std::string id : {gone, std::string("no-such-printer")}) {
    EXPECT_FALSE(archive(id)) << id;
    EXPECT_EQ(update(id, input("Back", true)), std::nullopt) << id;
  }
  EXPECT_EQ(listed(), (Texts{"Kept --"}));
  EXPECT_TRUE(take_events().empty());
}

// Receipt settings read their defaults until stored; a stored value reads back and is announced
// with its whole value.
TEST_F(PrintersStoreTest, ReceiptSettingsAndTheirEvent) {
  auto read = [&] {
    auto conn = store().acquire();
    return printers::receipt_settings(conn->connection()).value();
  };
  EXPECT_EQ(read(), (core::ReceiptSettings{"", "", true}));
  take_events();

  const core::ReceiptSettings wanted{"Casa Pepe\nCIF B-123", "Gracias", false};
  {
    auto tx = begin();
    ASSERT_TRUE(printers::set_receipt_settings(tx, wanted, staff_));
    ASSERT_TRUE(tx.commit());
  }
  EXPECT_EQ(read(), wanted);
  EXPECT_EQ(
      take_events(),
      (Texts{
          R"(settings.updated receipt {"autoPrint":false,"footer":"Gracias","header":"Casa Pepe\nCIF B-123"})"}));
  EXPECT_EQ(scalar<std::string>("SELECT staff_id FROM event ORDER BY seq DESC LIMIT 1"), staff_);
}

}  // namespace
}  // namespace kelpo::store
