#include "app/updater/update_module.hpp"


#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "app/updater/minisign.hpp"
#include "app/updater/program_file.hpp"
#include "app/updater/release.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"
#include "core/json/write.hpp"

namespace kelpo::app::updater {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<spdlog::logger> update_log() { return core::log::logger("kelpo_lib::updater"); }

CommandReply failure(std::string_view text) {
  std::string quoted;
  core::json::append_quoted(quoted, text);
  return {false, quoted};
}

enum class DownloadState { idle, downloading, downloaded, failed };

constexpr std::string_view state_text(DownloadState state) {
  switch (state) {
    case DownloadState::idle: return "idle";
    case DownloadState::downloading: return "downloading";
    case DownloadState::downloaded: return "downloaded";
    case DownloadState::failed: return "failed";
  }
  return "idle";
}

}  // namespace

std::expected<void, std::string> check_settings(const UpdaterSettings& settings) {
  if (settings.endpoints.empty()) return std::unexpected(std::string("no update address is set"));
  auto key = parse_public_key_setting(settings.pubkey);
  if (!key) return std::unexpected("the update key: " + key.error());
  return {};
}

struct UpdateModule::Impl {
  Updater updater;
  std::expected<SemanticVersion, std::string> running;
  std::string running_text;
  UpdateHooks hooks;
  online::HttpClient http;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::thread thread;

  std::mutex mutex;  // guards what follows
  std::optional<Release> offered;
  DownloadState state = DownloadState::idle;
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> length;
  std::string error;

  Impl(UpdaterSettings settings, std::string version, UpdateHooks h)
      : updater(std::move(settings), version),
        running(parse_version(version)),
        running_text(std::move(version)),
        hooks(std::move(h)),
        http(hooks.http) {
    thread = std::thread([this] { io.run(); });
  }

  ~Impl() {
    work.reset();
    io.stop();
    thread.join();
    std::error_code ec;
    fs::remove(package_path(), ec);
  }

  fs::path package_path() const {
    return hooks.program.parent_path() / ("." + hooks.program.filename().string() + ".update");
  }

  std::string progress_json() {
    std::lock_guard lock(mutex);
    core::json::Object object = core::json::Object::in_insertion_order();
    object.set("state", std::string(state_text(state)));
    object.set("downloaded", static_cast<std::int64_t>(downloaded));
    object.set("contentLength",
               length ? core::json::Json(static_cast<std::int64_t>(*length)) : core::json::Json());
    object.set("error", state == DownloadState::failed ? core::json::Json(error) : core::json::Json());
    return core::json::to_compact(core::json::Json(std::move(object)));
  }

  asio::awaitable<std::expected<std::optional<Release>, std::string>> fetch_release() {
    if (!running) co_return std::unexpected("the running version is not readable: " + running_text);
    std::string last_error = "no update address is set";
    for (const auto& url : updater.check_urls()) {
      if (!url.starts_with("https://")) {
        last_error = "the update address is not HTTPS: " + url;
        continue;
      }
      online::HttpRequest request;
      request.url = url;
      request.read_body = true;
      auto answer = co_await http.exchange(std::move(request));
      if (!answer) {
        last_error = "the update server could not be reached: " + answer.error();
      } else if (answer->status == 204) {
        co_return std::optional<Release>();
      } else if (answer->status != 200) {
        last_error = "the update server answered " + std::to_string(answer->status) + " " +
                     answer->reason;
      } else {
        auto release = offered_release(answer->body, *running);
        if (release) co_return release;
        last_error = release.error();
      }
      update_log()->warn("update check: {}", last_error);
    }
    co_return std::unexpected(last_error);
  }

  asio::awaitable<void> check(Reply reply) {
    auto release = co_await fetch_release();
    if (!release) co_return reply(failure(release.error()));
    std::lock_guard lock(mutex);
    if (!*release) {
      offered.reset();
      co_return reply({true, "null"});
    }
    // Each check may download again, except over a download still running or a verified
    // download of this very package.
    const bool same = offered && offered->url == (*release)->url &&
                      offered->signature == (*release)->signature;
    if (state == DownloadState::failed || (state == DownloadState::downloaded && !same)) {
      state = DownloadState::idle;
    }
    offered = **release;
    UpdateView view{offered->version, running_text, offered->notes, offered->pub_date};
    update_log()->info("update {} offered (running {})", offered->version, running_text);
    reply({true, core::json::write(view)});
  }

  // Fetches the offered package into `package_path()` and verifies it; the state tells how
  // it went.
  asio::awaitable<void> download() {
    Release release;
    {
      std::lock_guard lock(mutex);
      release = *offered;
      state = DownloadState::downloading;
      downloaded = 0;
      length.reset();
      error.clear();
    }
    auto failed = [this](std::string why) {
      update_log()->warn("update download: {}", why);
      std::error_code ec;
      fs::remove(package_path(), ec);
      std::lock_guard lock(mutex);
      state = DownloadState::failed;
      error = std::move(why);
    };
    const auto path = package_path();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) co_return failed("the package cannot be kept beside the program (" + path.string() + ")");
    online::HttpRequest request;
    request.url = release.url;
    request.body_length = [this](std::optional<std::uint64_t> n) {
      std::lock_guard lock(mutex);
      length = n;
    };
    request.body_sink = [this, &out](std::string_view piece) {
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      std::lock_guard lock(mutex);
      downloaded += piece.size();
      return static_cast<bool>(out);
    };
    auto answer = co_await http.exchange(std::move(request));
    out.close();
    if (!answer) co_return failed("the package could not be downloaded: " + answer.error());
    if (answer->status != 200) {
      co_return failed("the update server answered " + std::to_string(answer->status) + " " +
                       answer->reason + " for the package");
    }
    if (auto verified = verify_download(release); !verified) co_return failed(verified.error());
    std::lock_guard lock(mutex);
    state = DownloadState::downloaded;
    update_log()->info("update {} downloaded and verified", release.version);
  }

  std::expected<void, std::string> verify_download(const Release& release) {
    if (auto verified = updater.verify_file(package_path(), release.signature); !verified) {
      return std::unexpected("the package's signature does not verify: " + verified.error());
    }
    return {};
  }

  // Verifies once more (the file sat on disk), replaces the program and restarts into it.
  std::expected<void, std::string> install() {
    Release release;
    {
      std::lock_guard lock(mutex);
      if (!offered || state != DownloadState::downloaded) {
        return std::unexpected(std::string("download the update first"));
      }
      release = *offered;
    }
    if (auto verified = verify_download(release); !verified) return verified;
    if (auto replaced = replace_program(hooks.program, package_path()); !replaced) {
      return std::unexpected("the update could not be installed: " + replaced.error());
    }
    std::error_code ec;
    fs::remove(package_path(), ec);
    update_log()->warn("update {} installed: restarting", release.version);
    hooks.restart();
    return {};
  }

  asio::awaitable<void> download_and_install(Reply reply) {
    {
      std::lock_guard lock(mutex);
      if (!offered) co_return reply(failure("check for an update first"));
    }
    co_await download();
    if (auto installed = install(); !installed) {
      std::string why;
      {
        std::lock_guard lock(mutex);
        why = state == DownloadState::failed ? error : installed.error();
      }
      co_return reply(failure(why));
    }
  }

  bool start_download() {
    std::lock_guard lock(mutex);
    if (!offered) return false;
    if (state == DownloadState::idle) {
      state = DownloadState::downloading;
      asio::co_spawn(io, download(), asio::detached);
    }
    return true;
  }
};

UpdateModule::UpdateModule(UpdaterSettings settings, std::string running_version,
                           UpdateHooks hooks)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(running_version),
                                   std::move(hooks))) {}

UpdateModule::~UpdateModule() = default;

bool UpdateModule::invoke(const CommandCall& call, const Reply& reply) {
  Impl& impl = *impl_;
  if (call.name == "plugin:updater|check") {
    asio::co_spawn(impl.io, impl.check(reply), asio::detached);
  } else if (call.name == "plugin:updater|download") {
    if (!impl.start_download()) return reply(failure("check for an update first")), true;
    reply({true, impl.progress_json()});
  } else if (call.name == "plugin:updater|install") {
    asio::post(impl.io, [&impl, reply] {
      if (auto installed = impl.install(); !installed) reply(failure(installed.error()));
    });
  } else if (call.name == "plugin:updater|download_and_install") {
    asio::co_spawn(impl.io, impl.download_and_install(reply), asio::detached);
  } else {
    return false;
  }
  return true;
}

}  // namespace kelpo::app::updater
