// `kelpo-hub`: the hub without a window, as `kelpo hub` runs it, in a program that links none
// of the window's libraries (WebKitGTK, JavaScriptCore, GTK and what they pull in). Those cost
// a hub that never opens a window some 30 MiB of resident memory for their mapping and
// relocation alone.

#include <CLI/CLI.hpp>

#include <string>

#include "app/app_version.hpp"
#include "app/hub_options.hpp"

int main(int argc, char** argv) {
  kelpo::app::keep_new_files_private();

  CLI::App app{"kelpo-hub: the restaurant point-of-sale hub, without a window"};
  app.set_version_flag("--version", "kelpo " + std::string(kelpo::app::app_version()));
  kelpo::app::HubOptions options;
  kelpo::app::add_hub_options(app, options);
  CLI11_PARSE(app, argc, argv);
  return kelpo::app::run_hub(options);
}
