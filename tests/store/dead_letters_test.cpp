#include "store/online/dead_letters.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "store/online/plugins.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::store {
namespace {

using core::DeadLetter;
using testing::TempDir;

constexpr std::string_view kPlugin = "kelpo_online";

class DeadLettersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Store::open(dir_ / "kelpo.db");
    ASSERT_TRUE(opened) << opened.error().text();
    store_.emplace(std::move(*opened));
  }

  static DeadLetter letter(const std::string& id, std::int64_t kept_at) {
    return {.id = id, .kept_at = kept_at, .reason = "unreadable order", .message = "{}"};
  }

  // Keeps one letter in its own committed transaction; answers whether its id was new.
  bool keep(std::string_view plugin, const DeadLetter& kept) {
    auto tx = store_->begin();
    EXPECT_TRUE(tx);
    auto added = dead_letters::keep(*tx, plugin, kept, 1);
    EXPECT_TRUE(added) << added.error().text();
    EXPECT_TRUE(tx->commit());
    return added && *added;
  }

  std::vector<std::string> ids(std::string_view plugin) {
    auto listed = dead_letters::list(*store_->acquire(), plugin);
    EXPECT_TRUE(listed) << listed.error().text();
    std::vector<std::string> out;
    for (const auto& l : listed.value_or(std::vector<DeadLetter>{})) out.push_back(l.id);
    return out;
  }

  TempDir dir_;
  std::optional<Store> store_;
};

// Ids are chosen so that key order ("m100" < "m2") differs from time order.
TEST_F(DeadLettersTest, TheHundredAndFirstDropsTheOldestAndKeepsTheNewestHundred) {
  ASSERT_TRUE(plugins::kv_set(*store_->acquire(), kPlugin, "link", "{}", 1));
  ASSERT_TRUE(keep("other", letter("x", 1)));
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(keep(kPlugin, letter("m" + std::to_string(i), 1000 + i)));
  }
  EXPECT_EQ(ids(kPlugin).size(), 100u);

  EXPECT_TRUE(keep(kPlugin, letter("m100", 2000)));
  auto kept = ids(kPlugin);
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(kept.front(), "m100");
  EXPECT_EQ(kept[1], "m99");
  EXPECT_EQ(kept.back(), "m1");

  // In one millisecond the later arrival is the newer; a repeat of an id is not new and drops
  // nothing.
  EXPECT_TRUE(keep(kPlugin, letter("m101", 2000)));
  EXPECT_FALSE(keep(kPlugin, letter("m101", 2000)));
  kept = ids(kPlugin);
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(kept[0], "m101");
  EXPECT_EQ(kept[1], "m100");
  EXPECT_EQ(kept.back(), "m2");

  // Only the plugin's own dead letters count: its other keys and another plugin's letters stay.
  auto link = plugins::kv_get(*store_->acquire(), kPlugin, "link");
  ASSERT_TRUE(link);
  EXPECT_EQ(*link, std::optional<std::string>("{}"));
  EXPECT_EQ(ids("other"), std::vector<std::string>{"x"});
}

TEST_F(DeadLettersTest, ListShowsWhatWasKeptAndDismissForgetsOne) {
  ASSERT_TRUE(
      keep(kPlugin, {.id = "a", .kept_at = 7, .reason = "why", .message = R"({"id":"a"})"}));
  ASSERT_TRUE(keep("other", letter("a", 8)));
  // A value kept by an older hub, without the time or the reason.
  ASSERT_TRUE(plugins::kv_set(*store_->acquire(), kPlugin, "dead_letter/old", "{\"id\":", 1));

  auto listed = dead_letters::list(*store_->acquire(), kPlugin);
  ASSERT_TRUE(listed) << listed.error().text();
  EXPECT_EQ(*listed, (std::vector<DeadLetter>{
                         {.id = "a", .kept_at = 7, .reason = "why", .message = R"({"id":"a"})"},
                         {.id = "old", .kept_at = 0, .reason = "", .message = "{\"id\":"}}));

  auto db = store_->acquire();
  const struct {
    std::string_view id;
    bool removed;
  } dismissals[] = {{"a", true}, {"a", false}, {"nothing", false}, {"old", true}};
  for (const auto& d : dismissals) {
    SCOPED_TRACE(d.id);
    auto removed = dead_letters::dismiss(*db, kPlugin, d.id);
    ASSERT_TRUE(removed) << removed.error().text();
    EXPECT_EQ(*removed, d.removed);
  }
  EXPECT_EQ(ids(kPlugin), std::vector<std::string>{});
  EXPECT_EQ(ids("other"), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace kelpo::store
