#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include "online/error.hpp"
#include "online/shared.hpp"

// Menu uploads owed to the service. A request marks an upload as owed and starts one short task
// that waits 3 s and then uploads if the mark is still set, so a burst of catalogue changes
// leads to a single upload. Uploads never overlap: a check that finds another upload running
// leaves the mark for the next pass.
namespace kelpo::online {

inline constexpr std::chrono::seconds kMenuSyncDelay{3};

// Sets the mark and starts the delayed task unless one is waiting or uploading. Never fails.
void request_menu_sync(const std::shared_ptr<Shared>& shared);

// When the mark is set, the hub linked and no upload running: clears the mark and uploads,
// setting the mark again when the upload fails. Without a link the mark stays set.
boost::asio::awaitable<std::expected<void, Error>> sync_menu_if_pending(
    std::shared_ptr<Shared> shared);

// Logs how a menu upload (the delayed one or the periodic turn's retry) went, rolled up as
// `CallFailures` says under "menu upload": the first failure, a summary a minute, the recovery.
inline constexpr std::string_view kMenuUploadCall = "menu upload";
void tell_menu_upload(Shared& shared, const std::expected<void, Error>& synced,
                      std::int64_t now_ms);

// The delayed task's body: wait, check and upload, and tell how it went (`tell_menu_upload`).
boost::asio::awaitable<void> delayed_menu_sync(std::shared_ptr<Shared> shared, StopFlag stop);

}  // namespace kelpo::online
