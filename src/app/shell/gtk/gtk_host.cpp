#include "app/shell/gtk/gtk_host.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <future>
#include <map>
#include <thread>

#include "app/permissions.hpp"
#include "app/shell/app_module.hpp"
#include "app/shell/command_bridge.hpp"
#include "app/shell/config.hpp"
#include "app/shell/gtk/desktop_modules.hpp"
#include "app/shell/page_server.hpp"
#include "app/shell/recorded_modules.hpp"
#include "core/json/json.hpp"

namespace kelpo::app::shell {

namespace {

constexpr const char* kScheme = "kelpo";
// Every page of the application lives under this prefix; anything else is a remote origin.
constexpr std::string_view kAppPrefix = "kelpo://app/";
constexpr const char* kHandler = "kelpo";

// The page's side of the bridge, served under the page's nonce like the headless host's. The
// message handler answers {ok, value}; a failure rejects with the value itself, as there.
// `listen` and `__event` carry the host's events to the page.
constexpr std::string_view kBridgeScript =
    "(function(){var h=window.webkit&&window.webkit.messageHandlers&&"
    "window.webkit.messageHandlers.kelpo;var l={};window.kelpo={invoke:function(n,a){"
    "if(!h)return Promise.reject('the window has no command bridge');"
    "return h.postMessage({name:String(n),args:JSON.stringify(a||{})}).then(function(r){"
    "if(r.ok)return r.value;throw r.value;});},listen:function(e,f){(l[e]=l[e]||[]).push(f);"
    "return function(){l[e]=(l[e]||[]).filter(function(g){return g!==f;});};},"
    "__event:function(e,p){(l[e]||[]).slice().forEach(function(f){try{f(p);}catch(x){}});}};"
    "})();";

// The brand colour, painted by the window and the web view until the page paints.
constexpr GdkRGBA kBrand{232 / 255.0, 69 / 255.0, 44 / 255.0, 1.0};
constexpr const char* kWindowCss = "window { background-color: #e8452c; }";

std::string property_text(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (value && jsc_value_is_string(value)) {
    char* raw = jsc_value_to_string(value);
    text = raw;
    g_free(raw);
  }
  if (value) g_object_unref(value);
  return text;
}

bool is_app_page(const char* uri) { return uri && std::string_view(uri).starts_with(kAppPrefix); }

class GtkHost;

// One window, by label. Owned by the host's map; its address is the signals' user data.
struct WindowEntry {
  GtkHost* host;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

class GtkWindows;

class GtkHost final : public NativeHost {
 public:
  explicit GtkHost(NativeHooks hooks)
      : hooks_(std::move(hooks)), desktop_(hooks_.restart ? hooks_.restart : [] {}) {}

  ~GtkHost() override {
    if (!loop_) return;  // the toolkit never started; its thread has ended
    run([this] {
      stopping_ = true;
      // Destroying a window removes its entry through the destroy signal.
      while (!windows_.empty()) gtk_widget_destroy(windows_.begin()->second->window);
      if (context_) g_object_unref(context_);
      context_ = nullptr;
      g_main_loop_quit(loop_);
    });
    thread_.join();
    g_main_loop_unref(loop_);
  }

  // Starts the toolkit's thread; fails when GTK cannot open the display.
  std::expected<void, std::string> start() {
    std::promise<std::string> started;
    auto result = started.get_future();
    thread_ = std::thread([this, &started] {
      if (!gtk_init_check(nullptr, nullptr)) {
        started.set_value("GTK cannot open the display");
        return;
      }
      gtk_thread_ = std::this_thread::get_id();
      loop_ = g_main_loop_new(nullptr, FALSE);
      set_up_context();
      started.set_value({});
      g_main_loop_run(loop_);
    });
    if (auto why = result.get(); !why.empty()) {
      thread_.join();
      return std::unexpected(why);
    }
    return {};
  }

  std::shared_ptr<WindowHost> windows() override;

  void open_main(AppCommands& commands, std::vector<ShellModule> app_modules) override {
    run([this, &commands, app_modules = std::move(app_modules)]() mutable {
      std::vector<ShellModule> modules = std::move(app_modules);
      modules.emplace_back(
          [this](const CommandCall& call, const Reply& reply) { return app_.invoke(call, reply); });
      modules.emplace_back([this](const CommandCall& call, const Reply& reply) {
        return desktop_.invoke(call, reply);
      });
      modules.emplace_back(
          [this](const CommandCall& call, const Reply& reply) { return events(call, reply); });
      modules.emplace_back([this](const CommandCall& call, const Reply& reply) {
        return recorded_.invoke(call, reply);
      });
      bridge_ = std::make_unique<CommandBridge>(commands, std::move(modules));
      WindowSpec spec{
          std::string(kMainWindow.label),          "index.html",
          std::string(kMainWindow.title),          static_cast<int>(kMainWindow.width),
          static_cast<int>(kMainWindow.height),    static_cast<int>(kMainWindow.min_width),
          static_cast<int>(kMainWindow.min_height)};
      (void)create_window(spec);
    });
  }

  void emit(std::string_view event, std::string_view payload_json,
            std::string_view label) override {
    std::string script = "window.kelpo&&window.kelpo.__event(";
    core::json::append_quoted(script, event);
    script += ",";
    script += payload_json;
    script += ");";
    post([this, script = std::move(script), label = std::string(label)] {
      for (auto& [name, entry] : windows_) {
        if (!label.empty() && name != label) continue;
        webkit_web_view_evaluate_javascript(entry->view, script.c_str(), -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      }
    });
  }

  // The event module between the windows' pages: `emit` reaches every window, `emit_to` the
  // target's label (a text, or an object with `label`); listening is the page's own business.
  bool events(const CommandCall& call, const Reply& reply) {
    const auto& name = call.name;
    if (name == "plugin:event|listen" || name == "plugin:event|unlisten") {
      reply({true, "null"});
      return true;
    }
    if (name != "plugin:event|emit" && name != "plugin:event|emit_to") return false;
    const auto fail = [&](std::string_view text) {
      std::string quoted;
      core::json::append_quoted(quoted, text);
      reply({false, quoted});
    };
    auto event = text_arg(call.args, "event", name);
    if (!event) return fail(event.error()), true;
    const auto* payload = call.args.find("payload");
    const std::string payload_json = payload ? core::json::to_compact(*payload) : "null";
    std::string label;
    if (name == "plugin:event|emit_to") {
      const auto* target = call.args.find("target");
      if (target && target->is_object()) target = target->find("label");
      if (!target || !target->is_string()) {
        return fail("invalid args `target` for command `emit_to`: expected a window label"), true;
      }
      label = target->as_string();
      if (label.empty()) return fail("the target window's label is empty"), true;
    }
    emit(*event, payload_json, label);
    reply({true, "null"});
    return true;
  }

  // Runs `work` on the toolkit's thread and waits for it.
  template <class Work>
  auto run(Work work) -> decltype(work()) {
    if (std::this_thread::get_id() == gtk_thread_) return work();
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto done = task.get_future();
    post([&task] { task(); });
    return done.get();
  }

  // Queues `work` for the toolkit's thread: a source of the default context, which only that
  // thread runs. (Invoking on the context instead runs the work at once on a caller that can
  // take the context, as the main thread can while the toolkit's thread has not yet entered its
  // loop: the web view was then made on the wrong thread, and the web engine aborted.)
  static void post(std::function<void()> work) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
  }

  // Toolkit thread only, from here on.
  WindowEntry* find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  std::expected<void, std::string> create_window(const WindowSpec& spec) {
    if (find(spec.label)) return std::unexpected("a window labelled " + spec.label + " exists");
    auto entry = std::make_unique<WindowEntry>(WindowEntry{this, spec.label});
    auto* raw = entry.get();

    // One content manager per window: a script message carries no window of its own, so the
    // manager tells the bridge which label called.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::kelpo",
                     G_CALLBACK(&GtkHost::on_message), raw);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler,
                                                                           nullptr);
    raw->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                             "user-content-manager", content, nullptr));
    g_object_unref(content);
    webkit_web_view_set_background_color(raw->view, &kBrand);
    // For checking the first paint on a display: the page's own scripts stay off, so the entry
    // page keeps showing what it paints before the interface starts.
    if (const char* scripts = std::getenv("KELPO_WINDOW_SCRIPTS");
        scripts && std::string_view(scripts) == "off") {
      webkit_settings_set_enable_javascript_markup(webkit_web_view_get_settings(raw->view), FALSE);
    }
    g_signal_connect(raw->view, "decide-policy", G_CALLBACK(&GtkHost::on_policy), raw);

    raw->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(raw->window);
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_default_size(window, spec.width, spec.height);
    GdkGeometry limits{};
    limits.min_width = spec.min_width;
    limits.min_height = spec.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kWindowCss, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(raw->window),
                                   GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_container_add(GTK_CONTAINER(raw->window), GTK_WIDGET(raw->view));
    g_signal_connect(raw->window, "destroy", G_CALLBACK(&GtkHost::on_destroy), raw);

    windows_.emplace(spec.label, std::move(entry));
    const std::string path = spec.path.starts_with('/') ? spec.path.substr(1) : spec.path;
    webkit_web_view_load_uri(raw->view, (std::string(kAppPrefix) + path).c_str());
    gtk_widget_show_all(raw->window);
    return {};
  }

 private:
  friend class GtkWindows;

  void set_up_context() {
    context_ = webkit_web_context_new();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Secure, so the page counts as a secure context; CORS-enabled, so its module scripts and
    // fetches to the hub's loopback address are allowed.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    webkit_web_context_register_uri_scheme(context_, kScheme, &GtkHost::on_scheme_request, this,
                                           nullptr);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_app_page(uri)) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not an app page");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = serve_file(path && *path ? path : "/", kBridgeScript);
    GBytes* bytes = g_bytes_new(served.body.data(), served.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(served.body.size()));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, std::string(served.mime).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (!served.csp.empty()) {
      soup_message_headers_append(headers, "Content-Security-Policy", served.csp.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    GtkHost* host = entry->host;
    std::string name = property_text(message, "name");
    std::string args = property_text(message, "args");
    // The bridge belongs to the pages this program serves: a window that was led to any other
    // address is a remote origin, refused every command.
    const auto origin = is_app_page(webkit_web_view_get_uri(entry->view))
                            ? permissions::Origin::local
                            : permissions::Origin::remote;
    webkit_script_message_reply_ref(reply);
    JSCContext* context = jsc_value_get_context(message);
    g_object_ref(context);
    host->bridge_->call(
        std::move(name), args, entry->label, origin, [host, reply, context](BridgeAnswer answer) {
          // Task commands answer from their own thread; the reply belongs to this one.
          host->post([reply, context, answer = std::move(answer)] {
            const std::string text = std::string("{\"ok\":") + (answer.ok ? "true" : "false") +
                                     ",\"value\":" + answer.json + "}";
            JSCValue* value = jsc_value_new_from_json(context, text.c_str());
            webkit_script_message_reply_return_value(reply, value);
            if (value) g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
          });
        });
    return TRUE;
  }

  // Pages of the application may load in any frame; nothing else loads. A link meant for a new
  // window goes to the opener, within its scope, as on the desktop shell the interface expects.
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_page(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && uri &&
        webkit_navigation_action_is_user_gesture(action)) {
      auto* entry = static_cast<WindowEntry*>(data);
      core::json::Object args;
      args.set("url", std::string(uri));
      entry->host->bridge_->call("plugin:opener|open_url",
                                 core::json::to_compact(core::json::Json(std::move(args))),
                                 entry->label, permissions::Origin::local, [](BridgeAnswer) {});
    }
    return TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    GtkHost* host = entry->host;
    const std::string label = entry->label;  // the entry goes with the erase
    host->windows_.erase(label);
    if (host->windows_.empty() && !host->stopping_ && host->hooks_.closed) host->hooks_.closed();
  }

  NativeHooks hooks_;
  DesktopModules desktop_;
  RecordedModules recorded_;
  std::thread thread_;
  std::thread::id gtk_thread_;
  GMainLoop* loop_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  AppModule app_{true};
  std::unique_ptr<CommandBridge> bridge_;
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows_;
  bool stopping_ = false;
  std::shared_ptr<WindowHost> window_host_;
};

// The window host of the area window commands over the host's windows.
class GtkWindows final : public WindowHost {
 public:
  explicit GtkWindows(GtkHost& host) : host_(host) {}

  bool has_window(std::string_view label) override {
    return host_.run([&] { return host_.find(label) != nullptr; });
  }
  std::expected<void, std::string> unminimize(std::string_view label) override {
    return with(label, [](GtkWindow* w) { gtk_window_deiconify(w); });
  }
  std::expected<void, std::string> show(std::string_view label) override {
    return with(label, [](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
  }
  std::expected<void, std::string> focus(std::string_view label) override {
    return with(label, [](GtkWindow* w) { gtk_window_present(w); });
  }
  std::expected<void, std::string> create(const WindowSpec& spec) override {
    return host_.run([&] { return host_.create_window(spec); });
  }

 private:
  template <class Act>
  std::expected<void, std::string> with(std::string_view label, Act act) {
    return host_.run([&]() -> std::expected<void, std::string> {
      auto* entry = host_.find(label);
      if (!entry) return std::unexpected("window not found: " + std::string(label));
      act(GTK_WINDOW(entry->window));
      return {};
    });
  }

  GtkHost& host_;
};

std::shared_ptr<WindowHost> GtkHost::windows() {
  if (!window_host_) window_host_ = std::make_shared<GtkWindows>(*this);
  return window_host_;
}

}  // namespace

std::expected<std::unique_ptr<NativeHost>, std::string> start_gtk_host(NativeHooks hooks) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) {
    return std::unexpected("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
  }
  auto host = std::make_unique<GtkHost>(std::move(hooks));
  if (auto started = host->start(); !started) return std::unexpected(started.error());
  return std::unique_ptr<NativeHost>(std::move(host));
}

}  // namespace kelpo::app::shell
