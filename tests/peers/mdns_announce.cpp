// Runs the hub's DNS-SD announcement alone, for checking it with DNS-SD browsers that no one here
// wrote. The restaurant name is read from a file on every tick, as the hub reads it from its
// store. Ends, withdrawing the service, on SIGTERM or SIGINT.
#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "hub/mdns/announcement.hpp"

int main(int argc, char** argv) {
  std::string hub_id, name_file, fingerprint;
  int port = 7420;
  int period_ms = 30000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--hub-id")
      hub_id = value;
    else if (flag == "--name-file")
      name_file = value;
    else if (flag == "--fingerprint")
      fingerprint = value;
    else if (flag == "--port")
      port = std::stoi(value);
    else if (flag == "--period-ms")
      period_ms = std::stoi(value);
  }
  if (hub_id.empty() || name_file.empty()) {
    std::cerr << "usage: mdns_announce --hub-id ID --name-file FILE [--fingerprint FP] [--port N]"
                 " [--period-ms N]\n";
    return 2;
  }
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // before any thread starts

  auto read_identity = [&]() -> std::optional<kelpo::hub::mdns::Identity> {
    std::ifstream in(name_file);
    std::string name;
    if (!in || !std::getline(in, name))
      name = std::string(kelpo::hub::mdns::kDefaultRestaurantName);
    return kelpo::hub::mdns::Identity{hub_id, name};
  };
  kelpo::hub::mdns::AnnouncementTask::Options options;
  options.period = std::chrono::milliseconds(period_ms);
  {
    kelpo::hub::mdns::AnnouncementTask task(read_identity, static_cast<std::uint16_t>(port),
                                            fingerprint, options);
    std::cout << "announcing" << std::endl;
    int signal = 0;
    sigwait(&stop_signals, &signal);
  }
  std::cout << "withdrawn" << std::endl;
  return 0;
}
