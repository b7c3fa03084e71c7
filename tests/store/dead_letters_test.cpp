#include "store/online/dead_letters.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/digest.hpp"
#include "core/json/write.hpp"
#include "store/online/plugins.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"
#include "store/try.hpp"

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

  // A key of the plugin's and a dismissal, each in a committed transaction of its own.
  StoreResult<void> kv_set(std::string_view key, std::string_view value, std::int64_t now) {
    KELPO_TRY_ASSIGN(auto tx, store_->begin());
    KELPO_TRY(plugins::kv_set(tx, kPlugin, key, value, now));
    return tx.commit();
  }
  StoreResult<bool> dismiss(std::string_view id) {
    KELPO_TRY_ASSIGN(auto tx, store_->begin());
    KELPO_TRY_ASSIGN(const bool removed, dead_letters::dismiss(tx, kPlugin, id));
    KELPO_TRY(tx.commit());
    return removed;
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

// A burst is kept in one write: every letter bounded and answered new or not, a repeat within
// the burst replacing the first, and the newest hundred of all kept, the others counted.
TEST_F(DeadLettersTest, ManyLettersAreKeptInOneWriteWithOneBound) {
  ASSERT_TRUE(keep(kPlugin, letter("a0", 1)));
  std::vector<DeadLetter> burst;
  for (int i = 0; i < 150; ++i) burst.push_back(letter("b" + std::to_string(1000 + i), 10 + i));
  burst.push_back(letter("a0", 5));
  burst.push_back(letter("b1000", 200));
  DeadLetter big = letter("big", 300);
  big.message.assign(dead_letters::kHeadBytes + 10, 'x');
  burst.push_back(big);
  auto tx = store_->begin();
  ASSERT_TRUE(tx);
  auto added = dead_letters::keep(*tx, kPlugin, burst, 1);
  ASSERT_TRUE(added) << added.error().text();
  ASSERT_TRUE(tx->commit());
  std::vector<bool> expected(150, true);
  expected.insert(expected.end(), {false, false, true});
  EXPECT_EQ(*added, expected);
  const auto kept = ids(kPlugin);
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(kept.front(), "big");
  EXPECT_EQ(kept[1], "b1000");  // its repeat is its newest
  EXPECT_EQ(kept.back(), "b1052");
  EXPECT_EQ(*dead_letters::dropped(*store_->acquire(), kPlugin), 52);
  auto listed = dead_letters::list(*store_->acquire(), kPlugin, {}, 1);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->front().message.size(), dead_letters::kHeadBytes);
  EXPECT_EQ(listed->front().message_length,
            static_cast<std::int64_t>(dead_letters::kHeadBytes + 10));
}

// Ids are chosen so that key order ("m100" < "m2") differs from time order.
TEST_F(DeadLettersTest, TheHundredAndFirstDropsTheOldestAndKeepsTheNewestHundred) {
  ASSERT_TRUE(kv_set("link", "{}", 1));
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

  // In one millisecond the greater id is the newer (here also the later arrival); a repeat of an
  // id is not new and drops nothing.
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
  ASSERT_TRUE(kv_set("dead_letter/old", "{\"id\":", 1));

  auto listed = dead_letters::list(*store_->acquire(), kPlugin);
  ASSERT_TRUE(listed) << listed.error().text();
  EXPECT_EQ(
      *listed,
      (std::vector<DeadLetter>{
          {.id = "a",
           .kept_at = 7,
           .reason = "why",
           .message = R"({"id":"a"})",
           .message_length = 10,
           .message_sha256 = "8489a5deb454a360345c7868bca8672de92b446caf3d3b014af6a56e3d549d30"},
          {.id = "old",
           .kept_at = 0,
           .reason = "",
           .message = "{\"id\":",
           .message_length = 6,
           .message_sha256 = "082027641f4532cec3b8585e1d86e6a9adf1dfb9cd2333de1aca7b1b35cc4ece"}}));

  const struct {
    std::string_view id;
    bool removed;
  } dismissals[] = {{"a", true}, {"a", false}, {"nothing", false}, {"old", true}};
  for (const auto& d : dismissals) {
    SCOPED_TRACE(d.id);
    auto removed = dismiss(d.id);
    ASSERT_TRUE(removed) << removed.error().text();
    EXPECT_EQ(*removed, d.removed);
  }
  EXPECT_EQ(ids(kPlugin), std::vector<std::string>{});
  EXPECT_EQ(ids("other"), std::vector<std::string>{"a"});
}

// A message of `size` bytes: `{"id":"big","pad":"xxx…"}`.
std::string padded(std::size_t size) {
  return R"({"id":"big","pad":")" + std::string(size - 21, 'x') + R"("})";
}

// The digests were taken with sha256sum of the same bytes.
TEST_F(DeadLettersTest, ALongMessageIsKeptAsItsHeadWithTheWholeLengthAndDigest) {
  // "€" (3 bytes) starts at byte 65535, so only its first byte would fit in the head.
  const std::string euro =
      R"({"pad":")" + std::string(65535 - 8, 'x') + "\u20ac" + std::string(10, 'y') + R"("})";
  const struct {
    std::string name;
    std::string message;
    std::size_t head;
    std::int64_t length;
    std::string sha256;
  } cases[] = {
      {"short", R"({"id":"a"})", 10, 10,
       "8489a5deb454a360345c7868bca8672de92b446caf3d3b014af6a56e3d549d30"},
      {"beyond the bound", padded(70000), 65536, 70000,
       "aa52323b3eaa702327b063968c4ea3e382f98cd3d7028e20d23f82c7ed4c098f"},
      {"a character across the bound", euro, 65535, 65550,
       "bbe5cd46e18de5fec5fb1099a8bb4865f7dc367141c574cab30f65717c08a041"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(keep(kPlugin, {.id = c.name, .kept_at = 5, .reason = "r", .message = c.message}));
    auto listed = dead_letters::list(*store_->acquire(), kPlugin);
    ASSERT_TRUE(listed) << listed.error().text();
    ASSERT_EQ(listed->size(), 1u);
    const DeadLetter& got = listed->front();
    EXPECT_EQ(got.message, c.message.substr(0, c.head));
    EXPECT_EQ(got.message_length, c.length);
    EXPECT_EQ(got.message_sha256, c.sha256);
    // What is stored is the head too, not the whole message.
    auto stored = plugins::kv_get(*store_->acquire(), kPlugin, "dead_letter/" + c.name);
    ASSERT_TRUE(stored && *stored);
    EXPECT_LT((*stored)->size(), c.head + 400);
    ASSERT_TRUE(dismiss(c.name));
  }
}

// An older hub kept letters whole and without their length and digest: they list bounded, and
// the next keep bounds them where they are stored.
TEST_F(DeadLettersTest, ALetterKeptWholeByAnOlderHubListsBoundedAndIsBoundedByTheNextKeep) {
  const std::string whole = padded(70000);
  // As an older hub wrote it: no `messageLength`, no `messageSha256`.
  const std::string old_value =
      R"({"id":"old","keptAt":9,"reason":"r","message":)" + core::json::write(whole) + "}";
  ASSERT_TRUE(kv_set("dead_letter/old", old_value, 1));
  // Not even a letter: an older hub's text, with the message somewhere in it.
  const std::string unreadable = "{\"id\":" + whole;
  ASSERT_TRUE(kv_set("dead_letter/older", unreadable, 1));

  const DeadLetter old_shown{.id = "old",
                             .kept_at = 9,
                             .reason = "r",
                             .message = whole.substr(0, 65536),
                             .message_length = 70000,
                             .message_sha256 = core::sha256_hex(whole)};
  const DeadLetter older_shown{.id = "older",
                               .kept_at = 0,
                               .message = unreadable.substr(0, 65536),
                               .message_length = 70006,
                               .message_sha256 = core::sha256_hex(unreadable)};
  auto listed = dead_letters::list(*store_->acquire(), kPlugin);
  ASSERT_TRUE(listed) << listed.error().text();
  EXPECT_EQ(*listed, (std::vector<DeadLetter>{old_shown, older_shown}));

  ASSERT_TRUE(keep(kPlugin, letter("new", 10)));
  for (const char* key : {"dead_letter/old", "dead_letter/older"}) {
    SCOPED_TRACE(key);
    auto stored = plugins::kv_get(*store_->acquire(), kPlugin, key);
    ASSERT_TRUE(stored && *stored);
    EXPECT_LT((*stored)->size(), 66000u);
  }
  listed = dead_letters::list(*store_->acquire(), kPlugin);
  ASSERT_TRUE(listed) << listed.error().text();
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[1], old_shown);
  EXPECT_EQ((*listed)[2], older_shown);
}

// Newest first, the ties of one millisecond by id; each page starts after the last letter of
// the page before, given by its time and id, whether that letter is still kept or not.
TEST_F(DeadLettersTest, TheListingIsPagedByTheTimeAndIdOfTheLastLetterShown) {
  for (const auto& [id, at] : std::vector<std::pair<std::string, std::int64_t>>{
           {"a", 10}, {"c", 20}, {"b", 20}, {"e", 30}, {"d", 20}}) {
    ASSERT_TRUE(keep(kPlugin, letter(id, at)));
  }
  ASSERT_TRUE(keep("other", letter("z", 25)));
  const struct {
    std::string name;
    dead_letters::PageBound bound;
    std::int64_t limit;
    std::vector<std::string> ids;
  } pages[] = {
      {"first page", {}, 2, {"e", "d"}},
      {"second page", {20, "d"}, 2, {"c", "b"}},
      {"last page, shorter", {20, "b"}, 2, {"a"}},
      {"after the last", {10, "a"}, 2, {}},
      {"the time alone skips the rest of its millisecond", {20, std::nullopt}, 2, {"a"}},
      {"all of them", {}, 100, {"e", "d", "c", "b", "a"}},
  };
  auto page = [&](const dead_letters::PageBound& bound, std::int64_t limit) {
    auto listed = dead_letters::list(*store_->acquire(), kPlugin, bound, limit);
    EXPECT_TRUE(listed) << listed.error().text();
    std::vector<std::string> out;
    for (const auto& l : listed.value_or(std::vector<DeadLetter>{})) out.push_back(l.id);
    return out;
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(page(p.bound, p.limit), p.ids);
  }
  // The owner dismisses the last letter shown, then asks for the next page.
  ASSERT_TRUE(dismiss("d"));
  EXPECT_EQ(page({20, "d"}, 2), (std::vector<std::string>{"c", "b"}));
}

}  // namespace
}  // namespace kelpo::store
