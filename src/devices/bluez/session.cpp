#include "devices/bluez/session.hpp"

#include <systemd/sd-bus.h>

#include "devices/bluez/wire.hpp"
#include "devices/log.hpp"

namespace kelpo::devices::bluez {
namespace {

constexpr const char* kBlueZ = "org.bluez";

// The daemon routes only BlueZ's own signals to us: a rule naming a well-known sender follows
// whoever owns that name now.
constexpr const char* kInterfacesAdded =
    "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager',"
    "member='InterfacesAdded'";
constexpr const char* kInterfacesRemoved =
    "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager',"
    "member='InterfacesRemoved'";
constexpr const char* kPropertiesChanged =
    "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.Properties',"
    "member='PropertiesChanged',path_namespace='/org/bluez'";
constexpr const char* kOwnerChanged =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.bluez'";

// How long BlueZ may take to list its objects again after a restart.
constexpr std::chrono::seconds kReloadBound{5};

const MethodCall kGetManagedObjects{
    "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", {}};

// Reads GetManagedObjects' answer into `mirror`, in place of what it held.
std::function<void(sd_bus_message*)> load_into(ObjectMirror& mirror) {
  return [&mirror](sd_bus_message* reply) {
    ManagedObjects objects;
    if (wire::read_objects(reply, objects) >= 0) mirror.load(std::move(objects));
  };
}

// `reload` reads BlueZ's objects anew when it takes its name on the bus.
std::vector<SignalMatch> signals_into(ObjectMirror& mirror, std::function<void()> reload) {
  std::vector<SignalMatch> matches;
  matches.push_back({kInterfacesAdded, [&mirror](sd_bus_message* m) {
                       std::string path;
                       Interfaces interfaces;
                       if (wire::read_text(m, 'o', path) < 0) return;
                       if (wire::read_interfaces(m, interfaces) < 0) return;
                       mirror.add(path, std::move(interfaces));
                     }});
  matches.push_back({kInterfacesRemoved, [&mirror](sd_bus_message* m) {
                       std::string path;
                       std::vector<std::string> interfaces;
                       if (wire::read_text(m, 'o', path) < 0) return;
                       if (wire::read_texts(m, interfaces) < 0) return;
                       mirror.remove(path, interfaces);
                     }});
  matches.push_back({kPropertiesChanged, [&mirror](sd_bus_message* m) {
                       const char* path = sd_bus_message_get_path(m);
                       std::string interface;
                       Properties changed;
                       std::vector<std::string> invalidated;
                       if (!path || wire::read_text(m, 's', interface) < 0) return;
                       if (wire::read_properties(m, changed) < 0) return;
                       if (wire::read_texts(m, invalidated) < 0) return;
                       mirror.change(path, interface, changed, invalidated);
                     }});
  matches.push_back({kOwnerChanged, [&mirror, reload = std::move(reload)](sd_bus_message* m) {
                       std::string name, before, after;
                       if (wire::read_text(m, 's', name) < 0) return;
                       if (wire::read_text(m, 's', before) < 0) return;
                       if (wire::read_text(m, 's', after) < 0) return;
                       // BlueZ stopped: its objects went with it. A BlueZ that starts again
                       // may hold objects before it has the name, so they are read, not awaited.
                       if (!before.empty()) mirror.clear();
                       if (!after.empty()) {
                         logger()->info("BlueZ is on the system bus again; reading its objects");
                         reload();
                       }
                     }});
  return matches;
}

std::string why_not(const CallError& error) {
  if (error.name == SD_BUS_ERROR_SERVICE_UNKNOWN || error.name == SD_BUS_ERROR_NAME_HAS_NO_OWNER) {
    return "BlueZ is not running on the system bus";
  }
  if (error.name == SD_BUS_ERROR_ACCESS_DENIED) {
    return "this user may not talk to BlueZ on the system bus";
  }
  if (error.kind == CallError::Kind::timeout) return "BlueZ did not answer in time";
  return "BlueZ could not be asked for its adapters (" + error.text() + ")";
}

}  // namespace

std::expected<std::shared_ptr<Session>, std::string> Session::open(
    std::chrono::milliseconds within) {
  std::shared_ptr<Session> session(new Session());
  Session* self = session.get();  // the bus, and with it every handler, ends before the session
  ConnectionEvents events;
  events.connected = [self] {
    logger()->info("connected to the system bus again; reading BlueZ's objects");
    self->reload();
  };
  events.lost = [self] {
    logger()->warn("lost the connection to the system bus; connecting again");
    self->mirror_.clear();
  };
  auto bus = Bus::open_system(kBlueZ, signals_into(session->mirror_, [self] { self->reload(); }),
                              std::move(events));
  if (!bus) return std::unexpected("the system bus cannot be reached (" + bus.error() + ")");
  session->bus_ = std::move(*bus);
  session->ready_bus_.store(session->bus_.get());
  auto loaded = session->call(kGetManagedObjects, within, load_into(session->mirror_));
  if (!loaded) return std::unexpected(why_not(loaded.error()));
  return session;
}

void Session::reload() {
  // Before `open` has stored the bus, its own first reading is still to come.
  if (Bus* bus = ready_bus_.load()) bus->send(kGetManagedObjects, kReloadBound, load_into(mirror_));
}

}  // namespace kelpo::devices::bluez
