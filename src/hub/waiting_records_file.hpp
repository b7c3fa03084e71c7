#pragma once

// The print records the disk refused (hub/late_records.hpp), kept in a file beside the data
// folder's lock until the database takes them, so that a hub stopped or killed before then does
// not print their jobs again at its next start. The file is written whole through a temporary
// file, fsync and rename (0600); on a full disk a small reserve file kept beside it is given up
// to make room for it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "hub/outbox.hpp"

namespace kelpo::store {
class Store;
}

namespace kelpo::hub {

inline constexpr const char* kWaitingRecordsFile = "waiting-records";
// Room kept for the file on a disk that fills: given up when the file cannot be written without
// it, made again once no record waits.
inline constexpr const char* kWaitingRecordsRoomFile = "waiting-records.room";
inline constexpr std::size_t kWaitingRecordsRoom = 64 * 1024;

// A record the disk refused: what a run of print jobs came to, and when it ran.
struct LateRecord {
  outbox::Sent sent;
  std::int64_t at_ms = 0;
};

// Writes `records` to the folder's file, or removes the file when there are none.
std::expected<void, std::string> save_waiting_records(const std::filesystem::path& folder,
                                                      const std::vector<LateRecord>& records);

// The records the folder's file holds for jobs this database still owes (a job is told by its
// row and its moment, so a file beside another database names none of its rows); an unreadable
// file or store is logged and names none.
std::vector<LateRecord> load_waiting_records(const std::filesystem::path& folder,
                                             const store::Store& store);

// Makes the reserve file when it is missing; a failure leaves it for the next call.
void keep_waiting_records_room(const std::filesystem::path& folder);

}  // namespace kelpo::hub
