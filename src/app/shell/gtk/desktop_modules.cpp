#include "app/shell/gtk/desktop_modules.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>

#include "app/permissions.hpp"
#include "core/json/json.hpp"

namespace kelpo::app::shell {

namespace {

CommandReply failure(std::string_view text) {
  std::string quoted;
  core::json::append_quoted(quoted, text);
  return {false, quoted};
}

// The notification's texts: at the top of the arguments or under "options", as the shell's
// notification module takes them.
std::string notification_text(const core::json::Json& args, std::string_view key) {
  const core::json::Json* from = &args;
  if (const auto* options = args.is_object() ? args.find("options") : nullptr;
      options && options->is_object()) {
    from = options;
  }
  const auto* value = from->is_object() ? from->find(key) : nullptr;
  return value && value->is_string() ? value->as_string() : std::string();
}

void open_url(const CommandCall& call, const Reply& reply) {
  auto url = text_arg(call.args, "url", "open_url");
  if (!url) return reply(failure(url.error()));
  if (auto refused = permissions::check_open_url(*url)) return reply(failure(*refused));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url->c_str(), nullptr, &error)) {
    const std::string text = error ? error->message : "the address could not be opened";
    g_clear_error(&error);
    return reply(failure(text));
  }
  reply({true, "null"});
}

void notify(const CommandCall& call, const Reply& reply) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    const std::string text = error ? error->message : "no session bus";
    g_clear_error(&error);
    return reply(failure(text));
  }
  const std::string title = notification_text(call.args, "title");
  const std::string body = notification_text(call.args, "body");
  static const gchar* const kNoActions[] = {nullptr};
  auto* pending = new Reply(reply);
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susss^as@a{sv}i)", "kelpo", 0u, "", title.c_str(), body.c_str(), kNoActions,
                    g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Reply> answer(static_cast<Reply*>(data));
        GError* failed = nullptr;
        GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failed);
        if (!value) {
          const std::string text = failed ? failed->message : "the notification was not shown";
          g_clear_error(&failed);
          return (*answer)(failure(text));
        }
        g_variant_unref(value);
        (*answer)({true, "null"});
      },
      pending);
  g_object_unref(bus);
}

}  // namespace

bool DesktopModules::invoke(const CommandCall& call, const Reply& reply) {
  if (call.name == "plugin:opener|open_url") {
    open_url(call, reply);
  } else if (call.name == "plugin:notification|notify") {
    notify(call, reply);
  } else if (call.name == "plugin:process|restart") {
    restart_();
  } else {
    return false;
  }
  return true;
}

}  // namespace kelpo::app::shell
