#pragma once

#include <spdlog/logger.h>

#include <memory>
#include <string>
#include <vector>

// The process's loggers, one per module target ("kelpo_hub", "kelpo_lib::hub"), all writing to
// one list of sinks: standard error until the program chooses others. Never give a logger a
// token, PIN, hash or code.
namespace kelpo::core::log {

// The logger of `target`, made on first use with the current sinks and the registry's level; a
// logger registered under that name beforehand (a test's) is answered as it is. Any thread.
std::shared_ptr<spdlog::logger> logger(const std::string& target);

// Makes `sinks` the sinks of every registered logger and of every one made later. Call it at
// start, before other threads log: a logger's sink list is not guarded against a write in flight.
void use_sinks(std::vector<spdlog::sink_ptr> sinks);

}  // namespace kelpo::core::log
