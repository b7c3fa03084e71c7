#pragma once

// PATCH /staff/{id} as the load benchmarks send it: a rename and a role change (no PIN, so no
// hashing), from one keep-alive loopback connection or as a wrk script.

#include <filesystem>
#include <memory>
#include <string>

namespace kelpo::bench {

// Writes the wrk Lua script that renames `member_id` and flips its role on every request.
std::filesystem::path write_patch_script(const std::filesystem::path& folder,
                                         const std::string& member_id);

// One keep-alive HTTP connection to the hub's loopback listener. Throws on a failed exchange.
class PatchClient {
 public:
  PatchClient(std::uint16_t port, std::string token, std::string session, std::string member_id);
  ~PatchClient();
  // Sends PATCH number `n`; answers the HTTP status.
  int patch(long n);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelpo::bench
