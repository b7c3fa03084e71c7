#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "store/damaged_index.hpp"
#include "store/db/connection.hpp"
#include "store/held_files.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::store {
namespace {

namespace fs = std::filesystem;

// A store in a data folder of its own, `dir_/data`, with a table of its own beside the
// migrated ones.
class HeldFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(data_);
    open();
    auto tx = store_->begin();
    ASSERT_TRUE(tx) << tx.error().text();
    ASSERT_TRUE(tx->query("CREATE TABLE note (id INTEGER PRIMARY KEY, body TEXT)").execute());
    ASSERT_TRUE(tx->commit());
  }

  void open() {
    auto opened = Store::open(data_ / "kelpo.db");
    ASSERT_TRUE(opened) << opened.error().text();
    store_.emplace(std::move(*opened));
  }

  // One row written through the writer, as every write of the hub is.
  StoreResult<void> write_note(const std::string& body) {
    auto tx = store_->begin();
    if (!tx) return std::unexpected(tx.error());
    if (auto done = tx->query("INSERT INTO note (body) VALUES (?1)", body).execute(); !done) {
      return std::unexpected(done.error());
    }
    return tx->commit();
  }

  std::int64_t notes(const std::string& body) {
    auto n = store_->query("SELECT COUNT(*) FROM note WHERE body = ?1", body)
                 .fetch_scalar<std::int64_t>();
    EXPECT_TRUE(n) << n.error().text();
    return n.value_or(-1);
  }

  testing::TempDir dir_;
  const fs::path data_ = dir_ / "data";
  std::optional<Store> store_;
};

std::optional<StorageFault> fault_of(const StoreResult<void>& done) {
  return done ? std::nullopt : done.error().storage_fault();
}

// Moved aside or deleted, the folder takes no write: each is refused as the folder's, the store
// says so, and nothing is made at the path, not by a read connection opened meanwhile nor once
// a folder stands at the path again. A folder moved back is the store's again.
TEST_F(HeldFilesTest, AFolderGoneFromItsPathTakesNoWriteAndNothingIsMadeThere) {
  const struct {
    const char* what;
    bool deleted;
  } cases[] = {{"moved aside", false}, {"deleted", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(write_note("before"));
    const fs::path aside = dir_ / "aside";
    if (c.deleted) {
      fs::remove_all(data_);
    } else {
      fs::rename(data_, aside);
    }
    EXPECT_EQ(store_->storage_fault(), StorageFault::data_folder_gone);
    EXPECT_EQ(fault_of(write_note("during")), StorageFault::data_folder_gone);
    // Read connections beyond the ones open are opened now, and fail rather than make a file.
    std::vector<db::PooledConnection> held;
    for (std::uint32_t i = 0; i < Store::kReadConnections; ++i) {
      auto connection = store_->acquire();
      if (connection) held.push_back(std::move(*connection));
    }
    held.clear();
    EXPECT_FALSE(fs::exists(data_));
    // A folder made at the path meanwhile (by anything) gets no database from the store.
    fs::create_directory(data_);
    for (std::uint32_t i = 0; i < Store::kReadConnections; ++i) {
      auto connection = store_->acquire();
      if (connection) held.push_back(std::move(*connection));
    }
    held.clear();
    EXPECT_EQ(fault_of(write_note("during")), StorageFault::data_folder_gone);
    EXPECT_EQ(fault_of(store_->files_in_place()), StorageFault::data_folder_gone);
    EXPECT_TRUE(fs::is_empty(data_));
    fs::remove(data_);
    if (c.deleted) break;

    fs::rename(aside, data_);
    EXPECT_EQ(store_->storage_fault(), std::nullopt);
    ASSERT_TRUE(write_note("after"));
    EXPECT_EQ(notes("after"), 1);
    EXPECT_EQ(notes("during"), 0);
  }
}

// A write whose folder goes while it is under way is refused at its commit, and rolled back:
// the folder moved back holds none of it.
TEST_F(HeldFilesTest, AWriteWhoseFolderGoesBeforeItsCommitIsRefusedAndNotKept) {
  auto tx = store_->begin();
  ASSERT_TRUE(tx) << tx.error().text();
  ASSERT_TRUE(tx->query("INSERT INTO note (body) VALUES ('moved')").execute());
  fs::rename(data_, dir_ / "aside");
  const auto committed = tx->commit();
  EXPECT_EQ(fault_of(committed), StorageFault::data_folder_gone);
  fs::rename(dir_ / "aside", data_);
  EXPECT_EQ(notes("moved"), 0);
}

// The held folder makes a folder inside itself, wherever it has gone, and never at its old path.
TEST(HeldFiles, MakesAFolderInTheFolderItHoldsNotAtItsPath) {
  testing::TempDir dir;
  fs::create_directory(dir / "data");
  std::ofstream(dir / "data" / "kelpo.db") << "";
  auto held = HeldFiles::hold(dir / "data" / "kelpo.db");
  ASSERT_TRUE(held) << held.error().text();
  EXPECT_TRUE((*held)->in_place());
  fs::rename(dir / "data", dir / "aside");
  fs::create_directory(dir / "data");
  EXPECT_FALSE((*held)->in_place());
  ASSERT_TRUE((*held)->make_folder("backups"));
  EXPECT_TRUE(fs::is_directory(dir / "aside" / "backups"));
  EXPECT_TRUE(fs::is_empty(dir / "data"));
  fs::remove_all(dir / "aside");
  EXPECT_FALSE((*held)->make_folder("backups"));
}

// One leaf page of a table overwritten with random bytes, as a failing disk might leave it: the
// read that meets it marks the store damaged, and a write that gets through elsewhere does not
// clear it; an integrity check does, once it passes, and only then.
TEST_F(HeldFilesTest, ADamagedPageKeepsTheStoreDamagedUntilAnIntegrityCheckPasses) {
  for (int i = 0; i < 400; ++i) ASSERT_TRUE(write_note("row " + std::to_string(i)));
  store_.reset();  // the last connection's close copies the log into the file
  const fs::path file = data_ / "kelpo.db";
  std::int64_t page_size = 0;
  std::int64_t leaf = 0;
  {
    auto opened = testing::open_as_it_is(file);
    ASSERT_TRUE(opened) << opened.error().message();
    page_size = (*opened)->query("PRAGMA page_size").fetch_scalar<std::int64_t>().value();
    leaf = (*opened)
               ->query("SELECT MAX(pageno) FROM dbstat WHERE name = 'note' AND pagetype = 'leaf'")
               .fetch_scalar<std::int64_t>()
               .value();
  }
  ASSERT_GT(leaf, 2);
  std::string page(static_cast<std::size_t>(page_size), '\0');
  std::string original = page;
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg((leaf - 1) * page_size);
    f.read(original.data(), page_size);
    std::mt19937 random(7);
    for (auto& byte : page) byte = static_cast<char>(random());
    f.seekp((leaf - 1) * page_size);
    f.write(page.data(), page_size);
  }
  open();
  EXPECT_EQ(store_->storage_fault(), std::nullopt);

  auto read = store_->query("SELECT SUM(length(body)) FROM note").fetch_scalar<std::int64_t>();
  ASSERT_FALSE(read);
  EXPECT_EQ(StoreError(read.error()).storage_fault(), StorageFault::database_damaged);
  EXPECT_EQ(store_->storage_fault(), StorageFault::database_damaged);

  auto tx = store_->begin();
  ASSERT_TRUE(tx) << tx.error().text();
  ASSERT_TRUE(tx->query("INSERT INTO setting (key, value) VALUES ('x', '1')").execute());
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(store_->storage_fault(), StorageFault::database_damaged);

  auto checked = store_->check_integrity();
  ASSERT_TRUE(checked) << checked.error().text();
  EXPECT_NE(*checked, "ok");
  EXPECT_EQ(store_->storage_fault(), StorageFault::database_damaged);

  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((leaf - 1) * page_size);
    f.write(original.data(), page_size);
  }
  checked = store_->check_integrity();
  ASSERT_TRUE(checked) << checked.error().text();
  EXPECT_EQ(*checked, "ok");
  EXPECT_EQ(store_->storage_fault(), std::nullopt);
}

}  // namespace
}  // namespace kelpo::store
