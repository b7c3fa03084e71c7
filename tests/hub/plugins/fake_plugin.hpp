#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hub/plugins/plugin.hpp"

namespace kelpo::hub::testing {

// A plugin that records what the host and the routes ask of it and fails when a test says so.
class FakePlugin : public plugins::Plugin {
 public:
  // Decides the outcome of one delivery: none is success.
  using Refuse = std::function<std::optional<plugins::PluginError>(const store::Event&)>;

  explicit FakePlugin(std::string id) : id_(std::move(id)) {}

  std::string_view id() const override { return id_; }

  plugins::PluginResult<void> on_event(const plugins::PluginCtx& ctx,
                                       const store::Event& event) override {
    std::lock_guard lock(mutex_);
    offered_.push_back(event.seq);
    if (ctx.plugin_id() != id_) return std::unexpected(plugins::PluginError::other("wrong ctx"));
    if (refuse_) {
      if (auto failure = refuse_(event)) return std::unexpected(std::move(*failure));
    }
    handled_.push_back(event.seq);
    return {};
  }

  plugins::PluginResult<void> tick(const plugins::PluginCtx&) override {
    std::lock_guard lock(mutex_);
    ++ticks_;
    if (tick_failure_) return std::unexpected(*tick_failure_);
    return {};
  }

  plugins::PluginResult<core::PluginStatus> status(const plugins::PluginCtx&) override {
    std::lock_guard lock(mutex_);
    if (status_failure_) return std::unexpected(*status_failure_);
    return status_;
  }

  plugins::PluginResult<core::PendingConnect> connect(const plugins::PluginCtx&) override {
    std::lock_guard lock(mutex_);
    ++connects_;
    if (connect_failure_) return std::unexpected(*connect_failure_);
    return core::PendingConnect{.user_code = "KMPR-4721",
                                .verify_url = "https://example.test/approve",
                                .expires_at = 1'800'000'600'000};
  }

  plugins::PluginResult<void> disconnect(const plugins::PluginCtx&) override {
    std::lock_guard lock(mutex_);
    status_.connected = false;
    return {};
  }

  plugins::PluginResult<void> restart(const plugins::PluginCtx&) override {
    std::lock_guard lock(mutex_);
    ++restarts_;
    return {};
  }

  void refuse(Refuse refuse) {
    std::lock_guard lock(mutex_);
    refuse_ = std::move(refuse);
  }
  void fail_ticks(std::optional<plugins::PluginError> failure) {
    std::lock_guard lock(mutex_);
    tick_failure_ = std::move(failure);
  }
  void fail_status(std::optional<plugins::PluginError> failure) {
    std::lock_guard lock(mutex_);
    status_failure_ = std::move(failure);
  }
  void fail_connect(std::optional<plugins::PluginError> failure) {
    std::lock_guard lock(mutex_);
    connect_failure_ = std::move(failure);
  }
  void set_status(core::PluginStatus status) {
    std::lock_guard lock(mutex_);
    status_ = std::move(status);
  }

  std::vector<std::int64_t> offered() const {
    std::lock_guard lock(mutex_);
    return offered_;
  }
  std::vector<std::int64_t> handled() const {
    std::lock_guard lock(mutex_);
    return handled_;
  }
  int ticks() const {
    std::lock_guard lock(mutex_);
    return ticks_;
  }
  int restarts() const {
    std::lock_guard lock(mutex_);
    return restarts_;
  }
  int connects() const {
    std::lock_guard lock(mutex_);
    return connects_;
  }

 private:
  std::string id_;
  mutable std::mutex mutex_;
  Refuse refuse_;
  std::optional<plugins::PluginError> tick_failure_;
  std::optional<plugins::PluginError> status_failure_;
  std::optional<plugins::PluginError> connect_failure_;
  core::PluginStatus status_;
  std::vector<std::int64_t> offered_;
  std::vector<std::int64_t> handled_;
  int ticks_ = 0;
  int restarts_ = 0;
  int connects_ = 0;
};

}  // namespace kelpo::hub::testing
