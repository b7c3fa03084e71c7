#include "app/updater/update_module.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/updater/program_file.hpp"
#include "app/updater/release.hpp"
#include "core/json/json.hpp"
#include "core/json/write.hpp"
#include "core/log.hpp"
#include "core/owned_fd.hpp"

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

// A reply that may be answered from the work or, at the stop, by the module: only the first
// answer goes through.
class OnceReply {
 public:
  explicit OnceReply(Reply reply) : reply_(std::move(reply)) {}
  void operator()(CommandReply answer) {
    if (!answered_.exchange(true)) reply_(std::move(answer));
  }
  bool answered() const { return answered_; }

 private:
  Reply reply_;
  std::atomic<bool> answered_{false};
};
using SharedReply = std::shared_ptr<OnceReply>;

constexpr std::string_view kStopping = "the app is stopping";
constexpr std::string_view kAlreadyRunning = "an update is already running";

enum class DownloadState { idle, downloading, downloaded, failed };

constexpr std::string_view state_text(DownloadState state) {
  switch (state) {
    case DownloadState::idle:
      return "idle";
    case DownloadState::downloading:
      return "downloading";
    case DownloadState::downloaded:
      return "downloaded";
    case DownloadState::failed:
      return "failed";
  }
  return "idle";
}

// The download's file, made afresh: whatever stands at its name (a file of an earlier download,
// or a link someone planted there to have another file written) is removed, and the file is
// created only if nothing is there by then, never through a link.
std::expected<core::OwnedFd, std::string> fresh_package_file(const fs::path& path) {
  const auto refused = [&path](std::string_view what) {
    return std::unexpected("the package cannot be kept beside the program (" + path.string() +
                           "): " + std::string(what) + ": " + std::strerror(errno));
  };
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return refused("removing what is there");
  core::OwnedFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return refused("creating it");
  return fd;
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::string("writing the package: ") + std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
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
  bool stopped = false;
  // A download or a download_and_install runs (its download, then its install).
  bool updating = false;
  std::vector<SharedReply> waiting;  // replies the work may still owe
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

  ~Impl() { stop(); }

  // The work's coroutines are dropped where they wait: a download ends without waiting for its
  // next piece, and the file it was writing is removed.
  void stop() {
    std::vector<SharedReply> owed;
    {
      std::lock_guard lock(mutex);
      if (stopped) return;
      stopped = true;
      owed.swap(waiting);
    }
    work.reset();
    io.stop();
    thread.join();
    for (auto& reply : owed) (*reply)(failure(kStopping));
    std::error_code ec;
    fs::remove(package_path(), ec);
  }

  // Keeps `reply` to be answered by the stop if the work has not; none when already stopped.
  SharedReply owe(const Reply& reply) {
    auto shared = std::make_shared<OnceReply>(reply);
    std::lock_guard lock(mutex);
    if (stopped) return nullptr;
    std::erase_if(waiting, [](const SharedReply& r) { return r->answered(); });
    waiting.push_back(shared);
    return shared;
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
    object.set("error",
               state == DownloadState::failed ? core::json::Json(error) : core::json::Json());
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
        last_error =
            "the update server answered " + std::to_string(answer->status) + " " + answer->reason;
      } else {
        auto release = offered_release(answer->body, *running);
        if (release && *release) {
          // Nothing is offered, let alone fetched, under a signature that cannot be its own.
          auto signature = updater.check_release(**release, *running);
          if (!signature) {
            release = std::unexpected("the package's signature is refused: " + signature.error());
          }
        }
        if (release) co_return release;
        last_error = release.error();
      }
      update_log()->warn("update check: {}", last_error);
    }
    co_return std::unexpected(last_error);
  }

  asio::awaitable<void> check(SharedReply reply) {
    auto release = co_await fetch_release();
    if (!release) co_return (*reply)(failure(release.error()));
    std::lock_guard lock(mutex);
    if (!*release) {
      offered.reset();
      co_return (*reply)({true, "null"});
    }
    // Each check may download again, except over a download still running or a verified
    // download of this very package.
    const bool same =
        offered && offered->url == (*release)->url && offered->signature == (*release)->signature;
    if (state == DownloadState::failed || (state == DownloadState::downloaded && !same)) {
      state = DownloadState::idle;
    }
    offered = **release;
    UpdateView view{offered->version, running_text, offered->notes, offered->pub_date};
    update_log()->info("update {} offered (running {})", offered->version, running_text);
    (*reply)({true, core::json::write(view)});
  }

  // Fetches the offered package into `package_path()` within the limits and verifies it; the
  // state tells how it went. The caller set `updating` and the state "downloading".
  // `alone`: the download is the whole update, so it ends with the state it leaves (a caller
  // that sees the outcome may start the next update at once).
  asio::awaitable<void> download(bool alone) {
    Release release;
    {
      std::lock_guard lock(mutex);
      release = *offered;
      downloaded = 0;
      length.reset();
      error.clear();
    }
    const auto failed = [this, alone](std::string why) {
      update_log()->warn("update download: {}", why);
      std::error_code ec;
      fs::remove(package_path(), ec);
      std::lock_guard lock(mutex);
      state = DownloadState::failed;
      error = std::move(why);
      if (alone) updating = false;
    };
    if (auto signature = updater.check_release(release, *running); !signature) {
      co_return failed("the package's signature is refused: " + signature.error());
    }
    const auto path = package_path();
    const auto folder_space = free_space(path.parent_path());
    DownloadBudget budget(hooks.limits, folder_space.value_or(hooks.limits.max_bytes * 4));
    std::string refusal;  // why the body was stopped, when the budget stopped it
    auto out = fresh_package_file(path);
    if (!out) co_return failed(out.error());
    online::HttpRequest request;
    request.url = release.url;
    request.body_length = [this, &budget, &refusal](std::optional<std::uint64_t> n) {
      {
        std::lock_guard lock(mutex);
        length = n;
      }
      auto fits = budget.announce(n);
      if (!fits) refusal = fits.error();
      return fits.has_value();
    };
    request.body_sink = [this, fd = out->get(), &budget, &refusal](std::string_view piece) {
      if (auto fits = budget.take(piece.size()); !fits) {
        refusal = fits.error();
        return false;
      }
      if (auto written = write_all(fd, piece); !written) {
        refusal = written.error();
        return false;
      }
      std::lock_guard lock(mutex);
      downloaded += piece.size();
      return true;
    };
    auto answer = co_await http.exchange(std::move(request));
    out->reset();
    if (!refusal.empty()) co_return failed(refusal);
    if (!answer) co_return failed("the package could not be downloaded: " + answer.error());
    if (answer->status != 200) {
      co_return failed("the update server answered " + std::to_string(answer->status) + " " +
                       answer->reason + " for the package");
    }
    if (auto verified = verify_download(release); !verified) co_return failed(verified.error());
    std::lock_guard lock(mutex);
    state = DownloadState::downloaded;
    if (alone) updating = false;
    update_log()->info("update {} downloaded and verified", release.version);
  }

  std::expected<void, std::string> verify_download(const Release& release) {
    if (auto verified = updater.verify_package(release, *running, package_path()); !verified) {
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
    if (auto replaced = replace_program(hooks.runner, hooks.program, package_path(),
                                        release.version, hooks.start_arguments);
        !replaced) {
      // Kept, the package would be offered to the next install as it is: it starts over from a
      // check instead.
      std::string why = "the update could not be installed: " + replaced.error();
      update_log()->warn("{}", why);
      std::error_code ec;
      fs::remove(package_path(), ec);
      std::lock_guard lock(mutex);
      state = DownloadState::failed;
      error = why;
      return std::unexpected(std::move(why));
    }
    std::error_code ec;
    fs::remove(package_path(), ec);
    {
      std::lock_guard lock(mutex);
      state = DownloadState::idle;
    }
    update_log()->warn("update {} installed: restarting", release.version);
    if (auto restarted = hooks.restart(); !restarted) {
      restore_previous_program(hooks.program);
      std::string why = "the update could not be installed: " + restarted.error();
      update_log()->warn("{}", why);
      return std::unexpected(std::move(why));
    }
    return {};
  }

  void end_update() {
    std::lock_guard lock(mutex);
    updating = false;
  }

  asio::awaitable<void> download_and_install(SharedReply reply) {
    co_await download(false);
    auto installed = install();
    end_update();
    if (!installed) {
      std::string why;
      {
        std::lock_guard lock(mutex);
        why = state == DownloadState::failed ? error : installed.error();
      }
      (*reply)(failure(why));
    }
  }

  // Takes the one place of a running update; the reason when it cannot.
  std::optional<std::string_view> begin_update() {
    if (stopped) return kStopping;
    if (!offered) return "check for an update first";
    if (updating) return kAlreadyRunning;
    updating = true;
    state = DownloadState::downloading;
    return std::nullopt;
  }

  // A download started, or the one running joined; the reason when neither.
  std::optional<std::string_view> start_download() {
    std::lock_guard lock(mutex);
    if (stopped) return kStopping;
    if (!offered) return "check for an update first";
    if (state == DownloadState::idle && !updating) {
      begin_update();
      asio::co_spawn(io, download(true), asio::detached);
    }
    return std::nullopt;
  }

  bool start_download_and_install(const Reply& reply) {
    auto owed = owe(reply);
    if (!owed) return false;
    std::lock_guard lock(mutex);
    if (auto refused = begin_update()) return (*owed)(failure(*refused)), true;
    asio::co_spawn(io, download_and_install(owed), asio::detached);
    return true;
  }

  bool start_install(const Reply& reply) {
    auto owed = owe(reply);
    if (!owed) return false;
    std::lock_guard lock(mutex);
    if (updating) return (*owed)(failure(kAlreadyRunning)), true;
    updating = true;
    asio::post(io, [this, owed] {
      auto installed = install();
      end_update();
      if (!installed) (*owed)(failure(installed.error()));
    });
    return true;
  }
};

UpdateModule::UpdateModule(UpdaterSettings settings, std::string running_version, UpdateHooks hooks)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(running_version),
                                   std::move(hooks))) {}

UpdateModule::~UpdateModule() = default;

bool UpdateModule::invoke(const CommandCall& call, const Reply& reply) {
  Impl& impl = *impl_;
  if (call.name == "plugin:updater|check") {
    auto owed = impl.owe(reply);
    if (!owed) return reply(failure(kStopping)), true;
    asio::co_spawn(impl.io, impl.check(owed), asio::detached);
  } else if (call.name == "plugin:updater|download") {
    if (auto refused = impl.start_download()) return reply(failure(*refused)), true;
    reply({true, impl.progress_json()});
  } else if (call.name == "plugin:updater|install") {
    if (!impl.start_install(reply)) reply(failure(kStopping));
  } else if (call.name == "plugin:updater|download_and_install") {
    if (!impl.start_download_and_install(reply)) reply(failure(kStopping));
  } else {
    return false;
  }
  return true;
}

void UpdateModule::stop() { impl_->stop(); }

}  // namespace kelpo::app::updater
