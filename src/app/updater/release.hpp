#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/package_info.hpp"
#include "core/json/record.hpp"

// The description of a release as the update server answers it for one platform and running
// version, and what the interface is told of it. The server answers 204 when there is nothing
// newer; a description whose version is not newer than the running one is not an update either.
namespace kelpo::app::updater {

namespace json = core::json;

struct Release {
  std::string version;               // a semantic version, newer than the running one
  std::optional<std::string> notes;  // what is new, for people
  std::optional<std::string> pub_date;
  std::string url;        // the package: the new program file, over HTTPS
  std::string signature;  // Base64 of the package's minisign signature file
};

constexpr auto describe(json::For<Release>) {
  using json::field;
  return json::record<Release>("Release", field("version", &Release::version),
                               field("notes", &Release::notes),
                               field("pub_date", &Release::pub_date),
                               field("url", &Release::url),
                               field("signature", &Release::signature));
}

// What `check` answers the interface when there is an update.
struct UpdateView {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
};

constexpr auto describe(json::For<UpdateView>) {
  using json::field;
  return json::record<UpdateView>("UpdateView", field("version", &UpdateView::version),
                                  field("currentVersion", &UpdateView::current_version),
                                  field("notes", &UpdateView::notes),
                                  field("date", &UpdateView::date));
}

// The release a description offers, or none when it is not newer than `running` (no
// downgrade, no reinstall). Fails with a sentence on a description that cannot be read, an
// unreadable version or a package address that is not HTTPS.
std::expected<std::optional<Release>, std::string> offered_release(
    std::string_view body, const SemanticVersion& running);

}  // namespace kelpo::app::updater
