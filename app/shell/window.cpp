/*
 * Builds a GTK window around one WebKit view and runs the GTK loop until that window is destroyed.
 * Requests of the page arrive in serve, which answers assets directly and sends commands through
 * route; their answers come back to the GTK thread and finish the held request. Events go the
 * other way: EventRelay::post hands them to the GTK thread, where deliver passes them to the page
 * if it listens. The relay finds the window by a plain pointer, set late in create and cleared in
 * the destructor. Closing asks the page first when it has registered for that event.
 */
#include "app/shell/window.hpp"

#include <cstdio>
#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/lib/product.hpp"
#include "app/shell/assets.hpp"
#include "app/shell/focus.hpp"
#include "app/shell/page_script.hpp"
#include "app/shell/plugins.hpp"
#include "app/shell/scheme.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/percent_decode.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::shell {

namespace {

constexpr std::string_view kLogTarget = "veltrix_lib::shell";
// The event that on_delete looks up among the page's listeners; a page that listens for it takes
// over the decision to close.
constexpr std::string_view kCloseRequested = "window-close-requested";
constexpr int kWidth = 1440;
constexpr int kHeight = 900;
constexpr int kMinWidth = 1280;
constexpr int kMinHeight = 700;
// The same colour as #0e0f12 in the style sheet below, since 0x0e is 14, 0x0f is 15 and 0x12 is
// 18. The two must change together, or the view and the window around it differ before a page
// paints.
constexpr GdkRGBA kBackground{14 / 255.0, 15 / 255.0, 18 / 255.0, 1.0};

// A zero-height custom titlebar keeps the client-side frame and its resize edges; the
// theme's minimum height would otherwise show a strip above the page.
constexpr char kWindowCss[] =
    "#veltrix-titlebar, .titlebar#veltrix-titlebar { min-height: 0; padding: 0; margin: 0; border: 0;"
    " box-shadow: none; background: #0e0f12; }"
    "window#veltrix-main, window#veltrix-main.background { background-color: #0e0f12; }";

// Compares the start of the address without regard to ASCII case, so MAILTO: matches as well as
// mailto:. The length test comes first because a view need not end in a NUL byte. Other schemes,
// file: among them, give false.
bool is_external_address(std::string_view uri) {
  for (std::string_view scheme : {"http://", "https://", "mailto:", "tel:"}) {
    if (uri.size() >= scheme.size() && g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0) return true;
  }
  return false;
}

bool is_app_address(std::string_view uri) { return uri.starts_with("veltrix://app/") || uri == "veltrix://app"; }

// One scheme request until it is finished, exactly once; holds a reference so that a
// page reload cannot free it first.
struct PendingRequest {
  explicit PendingRequest(WebKitURISchemeRequest* given)
      : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(given))) {}
  ~PendingRequest() { g_object_unref(request); }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  // Sends the answer and marks the request as done; a later call returns without effect, because
  // WebKit accepts one answer for a request. The flag is a plain bool, so calls belong on the GTK
  // thread.
  void finish(int status, std::string_view content_type, std::string body, const HeaderList& headers) {
    if (finished) return;
    finished = true;
    // The bytes are copied, so body may end with this call. The stream and the response take their
    // own references, and the three unrefs at the end drop the ones made here.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The header list replaces the response's content type, so the type goes into it.
    if (!content_type.empty()) soup_message_headers_replace(soup_headers, "Content-Type", std::string(content_type).c_str());
    for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    // The response takes ownership of the headers, which is why they are not released below.
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  WebKitURISchemeRequest* request;
  bool finished = false;
};

// WebKit, GLib and libsoup return null for absent text, and building a std::string from null is
// undefined, so null becomes the empty string here.
std::string text_of(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

class MainWindow {
 public:
  MainWindow(lib::App& app, std::shared_ptr<EventRelay> relay, const WindowOptions& options)
      : app_(app), relay_(std::move(relay)), options_(options), assets_(embedded_assets()),
        policy_(content_security_policy(assets_)) {}

  // The relay is cleared first, so an event handled later finds no window. The comparison leaves
  // the relay alone if another window has registered since. The view goes before the context it
  // was made from.
  ~MainWindow() {
    if (relay_->window_ == this) relay_->window_ = nullptr;
    if (view_) g_object_unref(view_);
    if (context_) g_object_unref(context_);
  }

  std::expected<void, std::string> create();
  void deliver(const std::string& channel, const std::string& json);

 private:
  PluginFront front();
  std::expected<veltrix::json::Value, std::string> window_command(std::string_view command);
  void pick_folder(FolderRequest request, PluginReply reply);
  void serve(WebKitURISchemeRequest* request);
  void serve_asset_request(const std::shared_ptr<PendingRequest>& pending, const std::string& path);
  void serve_ipc_request(const std::shared_ptr<PendingRequest>& pending, const std::string& name);
  void route(const std::shared_ptr<PendingRequest>& pending, std::string name, std::string body,
             ipc::Headers headers);
  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void open_outside(std::string_view uri);
  bool on_delete();
  void end();

  static void on_scheme(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer);
  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);

  lib::App& app_;
  std::shared_ptr<EventRelay> relay_;
  WindowOptions options_;
  const AssetTable& assets_;
  // Computed from assets_ in the constructor, so it must stay declared after it: members are
  // initialised in the order of their declaration.
  std::string policy_;
  WebKitWebContext* context_ = nullptr;
  GtkWidget* window_ = nullptr;  // owned by GTK while shown
  WebKitWebView* view_ = nullptr;  // our reference, so the view outlives the window's
  // Set once the window is going or gone; deliver, a pending close and a second end check it and
  // do nothing.
  bool ended_ = false;

  // The page's listeners by event; cleared when a new page commits.
  std::map<std::string, std::set<std::uint64_t>> listeners_;
  // Counts up for the life of the window and is not reset when a page is replaced, so a late
  // unlisten with an old page's id cannot remove a listener of the new page.
  std::uint64_t next_listener_ = 1;

  // The view's last primary press, for a move that the page asks for after it.
  struct Press {
    // Position on the screen, not inside the view, as the window move expects.
    double root_x = 0;
    double root_y = 0;
    guint32 time = 0;
  };
  // Empty while the button is up, which makes start_dragging do nothing.
  std::optional<Press> primary_down_;
};

// Can be called from any thread while the GTK loop runs: from another thread the event is queued
// for the loop, on the GTK thread it is delivered within the call and can pass events still
// queued. The relay must be owned by a shared_ptr for weak_from_this to work.
void EventRelay::post(std::string channel, std::string json) {
  struct Event {
    std::weak_ptr<EventRelay> relay;
    std::string channel;
    std::string json;
  };
  auto* event = new Event{weak_from_this(), std::move(channel), std::move(json)};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* e = static_cast<Event*>(data);
        // The relay may have ended, or have no window yet or any longer, by the time this runs;
        // the event is then dropped.
        if (auto relay = e->relay.lock(); relay && relay->window_) relay->window_->deliver(e->channel, e->json);
        return G_SOURCE_REMOVE;
      },
      event, [](gpointer data) { delete static_cast<Event*>(data); });
}

// Waits until the events queued before this call have been handled, or until the limit has passed,
// without telling which. It is meant for a thread other than the GTK one, where the marker would
// run at once and the wait would prove nothing.
void EventRelay::drain(std::chrono::milliseconds limit) {
  // Sources of one priority run in the order they were added: this one after the events.
  auto* reached = new std::promise<void>();
  // The future shares its state with the promise, so after a timeout this function can return
  // while the marker is still queued; the marker's own cleanup frees the promise.
  std::future<void> done = reached->get_future();
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        static_cast<std::promise<void>*>(data)->set_value();
        return G_SOURCE_REMOVE;
      },
      reached, [](gpointer data) { delete static_cast<std::promise<void>*>(data); });
  done.wait_for(limit);
}

lib::EventSink EventRelay::sink() {
  // The sink holds the relay alive for as long as it exists. The texts are copied because the
  // views need last no longer than the call. Success means that the event was handed over, not
  // that a page received it.
  return [self = shared_from_this()](std::string_view channel, std::string_view json) -> std::expected<void, std::string> {
    self->post(std::string(channel), std::string(json));
    return {};
  };
}

// Builds from the inside out: the web context with its scheme, then the view that takes context,
// script and settings at construction, then the window that holds the view. The relay is connected
// after all of them exist, and loading comes last, so the handlers are in place for the first
// request.
std::expected<void, std::string> MainWindow::create() {
  // An ephemeral manager keeps website data in memory, so cookies and local storage do not last
  // beyond the process.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context_, std::string(kScheme).c_str(), &MainWindow::on_scheme, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Pages and commands have different hosts under this scheme and so different origins.
  // Registering it for CORS lets the page's fetch reach the command host, and registering it as
  // secure makes WebKit treat its pages as a secure context.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&MainWindow::on_automation_started), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Frames inside the page do not get the script. The two null lists mean that the address of the
  // top page makes no difference.
  WebKitUserScript* script = webkit_user_script_new(std::string(kPageScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

  // A new widget starts with a floating reference, which ref_sink makes ours; the window adds its
  // own when the view is put in. The view therefore survives the window's destruction until the
  // destructor releases it.
  view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                          "user-content-manager", content, "settings", settings,
                                                          "is-controlled-by-automation", options_.automation
                                                              ? TRUE
                                                              : FALSE,
                                                          nullptr)));
  g_object_unref(content);
  g_object_unref(settings);
  webkit_web_view_set_background_color(view_, &kBackground);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&MainWindow::on_decide_policy), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(&MainWindow::on_script_dialog), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&MainWindow::on_permission), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&MainWindow::on_load_changed), this);
  // Press and release share one handler, which tells them apart by the event's type.
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&MainWindow::on_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(&MainWindow::on_button), this);

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kWindowCss, -1, nullptr);
  // The provider applies to the whole screen, so the rules in kWindowCss name the widgets they are
  // for.
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, "veltrix-main");
  gtk_window_set_title(GTK_WINDOW(window_), std::string(lib::product::kName).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
  GdkGeometry limits{};
  limits.min_width = kMinWidth;
  limits.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_name(titlebar, "veltrix-titlebar");
  gtk_widget_set_size_request(titlebar, -1, 0);
  // The title bar is set before the window is shown, as GTK may not honour it on a window already
  // visible.
  gtk_window_set_titlebar(GTK_WINDOW(window_), titlebar);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&MainWindow::on_delete_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&MainWindow::on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&MainWindow::on_focus_in), this);


  // From here on events can reach deliver, which drops them until the page has registered a
  // listener.
  relay_->window_ = this;
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  webkit_web_view_load_uri(view_, std::string(kIndexUrl).c_str());
  return {};
}

// Made anew for each command, while ids, listeners and the window live in this object and are thus
// shared by all copies. The functions hold a plain pointer to this window and must not be called
// after it has ended.
PluginFront MainWindow::front() {
  PluginFront front;
  // Must equal the name the access table grants to, or every plug-in command would be refused.
  front.window_label = "main";
  front.window = [this](std::string_view command) { return window_command(command); };
  front.pick_folder = [this](FolderRequest request, PluginReply reply) {
    pick_folder(std::move(request), std::move(reply));
  };
  front.listen = [this](const std::string& event) {
    const std::uint64_t id = next_listener_++;
    listeners_[event].insert(id);
    return id;
  };
  front.unlisten = [this](const std::string& event, std::uint64_t id) {
    auto found = listeners_.find(event);
    if (found == listeners_.end()) return;
    found->second.erase(id);
    // An empty set is removed, so finding an event in the map means that someone listens for it;
    // deliver and on_delete rely on that.
    if (found->second.empty()) listeners_.erase(found);
  };
  front.shell_open = true;
  return front;
}

// Runs on the GTK thread. is_maximized returns a boolean at once; every other name ends in null,
// which says that the request was made and not that the window manager has carried it out.
std::expected<veltrix::json::Value, std::string> MainWindow::window_command(std::string_view command) {
  GtkWindow* window = GTK_WINDOW(window_);
  if (command == "is_maximized") return veltrix::json::Value(gtk_window_is_maximized(window) != FALSE);
  if (command == "minimize") {
    gtk_window_iconify(window);
  } else if (command == "maximize") {
    gtk_window_maximize(window);
  } else if (command == "unmaximize") {
    gtk_window_unmaximize(window);
  } else if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
  } else if (command == "start_dragging") {
    // The press that asked for it must still be held, or the move would follow a
    // pointer with no button down.
    if (primary_down_) {
      // Button 1 is the primary one. The stored position and time of the press let the window
      // manager tie the move to that press.
      gtk_window_begin_move_drag(window, 1, static_cast<gint>(primary_down_->root_x),
                                 static_cast<gint>(primary_down_->root_y), primary_down_->time);
    }
  } else if (command == "close") {
    // The delete event decides, after the answer went back.
    g_idle_add(
        [](gpointer self) -> gboolean {
          auto* me = static_cast<MainWindow*>(self);
          // on_delete returning false means that the page does not listen for the request, so the
          // window ends here. The flag is tested first because the window may have gone before
          // this idle call ran.
          if (!me->ended_ && !me->on_delete()) me->end();
          return G_SOURCE_REMOVE;
        },
        this);
  } else if (command == "destroy") {
    // Also postponed until the handler has returned, but this path ends the window without asking
    // the page.
    g_idle_add(
        [](gpointer self) -> gboolean {
          static_cast<MainWindow*>(self)->end();
          return G_SOURCE_REMOVE;
        },
        this);
  }
  return veltrix::json::Value(nullptr);
}

// Shows the chooser and returns at once; the answer is the chosen folder as a JSON string, or
// null. The reply is attached to the chooser, so the two share one lifetime.
void MainWindow::pick_folder(FolderRequest request, PluginReply reply) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      request.title.c_str(), GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), FALSE);
  if (request.default_path) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), request.default_path->c_str());
  auto* held = new PluginReply(std::move(reply));
  // Runs when the chooser is freed. A reply still present here was never answered, so it gets
  // null; after a normal response it is empty and is just deleted.
  g_object_set_data_full(G_OBJECT(chooser), "veltrix-reply", held, [](gpointer data) {
    auto* reply_of = static_cast<PluginReply*>(data);
    if (*reply_of) (*reply_of)(ipc::Answer{true, "null"});
    delete reply_of;
  });
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer) {
                     auto* reply_of = static_cast<PluginReply*>(g_object_get_data(G_OBJECT(dialog), "veltrix-reply"));
                     std::string answer = "null";
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // The text is allocated for the caller and is null when the choice has no
                       // local path, in which case the answer stays null.
                       gchar* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                       if (folder) answer = veltrix::json::write_compact(veltrix::json::Value(std::string(folder)));
                       g_free(folder);
                     }
                     if (*reply_of) {
                       (*reply_of)(ipc::Answer{true, answer});
                       *reply_of = nullptr;
                     }
                     // Drops the reference from creating the chooser, whose cleanup then finds the
                     // emptied reply.
                     g_object_unref(dialog);
                   }),
                   nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Calls the page's delivery function with the channel and the text as arguments, on the GTK
// thread. Both must be valid UTF-8, as GVariant strings require. No callback is given, so a
// failure inside the page goes unnoticed here.
void MainWindow::deliver(const std::string& channel, const std::string& json) {
  // Without a listener no script is run at all. Listeners are per event, so one for another
  // channel does not count.
  if (ended_ || !view_ || !listeners_.contains(channel)) return;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "channel", "s", channel.c_str());
  g_variant_dict_insert(&arguments, "json", "s", json.c_str());
  webkit_web_view_call_async_javascript_function(view_, std::string(kDeliverEventBody).c_str(), -1,
                                                 g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

void MainWindow::on_scheme(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<MainWindow*>(self)->serve(request);
}

void MainWindow::serve(WebKitURISchemeRequest* request) {
  auto pending = std::make_shared<PendingRequest>(request);
  // The flag leaves the percent signs in place, so that the path is decoded once, below; decoding
  // twice would change a name that contains an encoded percent sign.
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) {
    pending->finish(400, "text/plain; charset=utf-8", "bad address\n", {});
    return;
  }
  // Host and path are copied here because their text belongs to the parsed address, which is
  // released next.
  const std::string host = text_of(g_uri_get_host(uri));
  const std::string path = veltrix::percent_decode(text_of(g_uri_get_path(uri)), false);
  g_uri_unref(uri);
  if (host == "app") {
    serve_asset_request(pending, path);
  } else if (host == "ipc") {
    serve_ipc_request(pending, path.starts_with('/') ? path.substr(1) : path);
  } else {
    pending->finish(404, "text/plain; charset=utf-8", "not found\n", {});
  }
}

void MainWindow::serve_asset_request(const std::shared_ptr<PendingRequest>& pending, const std::string& path) {
  const std::string key = asset_key(path);
  auto bytes = serve_asset(assets_, key);
  if (!bytes) {
    pending->finish(404, "text/plain; charset=utf-8", "not found\n", {{"Cache-Control", "no-store"}});
    return;
  }
  HeaderList headers{{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
  const std::string_view type = asset_content_type(key);
  // The policy governs a document, so other asset types go without it.
  if (type.starts_with("text/html")) headers.emplace_back("Content-Security-Policy", policy_);
  pending->finish(200, type, std::move(*bytes), headers);
}

// Checks the origin, then the method, and only then reads the body. Refusals carry the same
// headers as answers. For a body the function returns before the command has run, and the read
// continues on the GTK loop.
void MainWindow::serve_ipc_request(const std::shared_ptr<PendingRequest>& pending, const std::string& name) {
  WebKitURISchemeRequest* request = pending->request;
  SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request);
  // A view into the request's headers; the request stays alive because pending holds it.
  std::optional<std::string_view> origin;
  const char* origin_text = soup_headers ? soup_message_headers_get_one(soup_headers, "Origin") : nullptr;
  if (origin_text) origin = origin_text;
  HeaderList answer_headers = ipc_answer_headers();
  // A request without an Origin leaves the optional empty and is refused like one with a foreign
  // origin.
  if (!ipc_origin_allowed(origin)) {
    pending->finish(403, "text/plain; charset=utf-8", "forbidden\n", answer_headers);
    return;
  }
  const std::string method = text_of(webkit_uri_scheme_request_get_http_method(request));
  // The browser engine's preflight for a cross-origin request: it asks which method and headers
  // are allowed before it sends the real one. The answer has no body and may be cached for 600
  // seconds.
  if (method == "OPTIONS") {
    answer_headers.emplace_back("Access-Control-Allow-Methods", "POST");
    // No null test is needed here, since without headers there was no Origin and the request was
    // refused above.
    const char* asked = soup_message_headers_get_one(soup_headers, "Access-Control-Request-Headers");
    answer_headers.emplace_back("Access-Control-Allow-Headers", asked ? asked : "content-type");
    answer_headers.emplace_back("Access-Control-Max-Age", "600");
    pending->finish(204, "", "", answer_headers);
    return;
  }
  if (method != "POST") {
    answer_headers.emplace_back("Allow", "POST");
    pending->finish(405, "text/plain; charset=utf-8", "method not allowed\n", answer_headers);
    return;
  }
  ipc::Headers headers;
  if (soup_headers) {
    soup_message_headers_foreach(
        soup_headers,
        [](const char* key, const char* value, gpointer out) { static_cast<ipc::Headers*>(out)->add(key, value); },
        &headers);
  }

  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) {
    route(pending, name, std::string(), std::move(headers));
    return;
  }
  // The body is read to its end before the command sees it.
  struct Reading {
    MainWindow* self;
    std::shared_ptr<PendingRequest> pending;
    std::string name;
    ipc::Headers headers;
  };
  GOutputStream* sink = g_memory_output_stream_new_resizable();
  // Holds the pending request, so that it cannot be freed while its body is still being read.
  auto* reading = new Reading{this, pending, name, std::move(headers)};
  g_output_stream_splice_async(
      sink, body, static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                          G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes ownership, so the record is freed on both the failing and the successful path.
        std::unique_ptr<Reading> r(static_cast<Reading*>(data));
        GError* error = nullptr;
        g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error);
        if (error) {
          g_error_free(error);
          r->pending->finish(400, "text/plain; charset=utf-8", "the body could not be read\n", ipc_answer_headers());
        } else {
          GMemoryOutputStream* memory = G_MEMORY_OUTPUT_STREAM(source);
          // The length comes from the stream's data size, not its buffer size, so spare capacity
          // stays out and NUL bytes in the body are kept.
          std::string text(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                           g_memory_output_stream_get_data_size(memory));
          r->self->route(r->pending, std::move(r->name), std::move(text), std::move(r->headers));
        }
        g_object_unref(source);
      },
      reading);
  // The running read has its own reference to the body; this drops the one that the request gave
  // us.
  g_object_unref(body);
}

// Starts the command and leaves the request open until the reply comes. The callback owns a share
// of the request, so a slow command such as the folder picker can answer long after this returns.
void MainWindow::route(const std::shared_ptr<PendingRequest>& pending, std::string name, std::string body,
                       ipc::Headers headers) {
  // Answers may come from any thread; the request is finished on the GTK thread.
  route_command(app_, front(), std::move(name), std::move(body), std::move(headers), [pending](ipc::Answer answer) {
    struct Done {
      std::shared_ptr<PendingRequest> pending;
      ipc::Answer answer;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* done = static_cast<Done*>(data);
          // The flag picks the status that the page's script reads: 200 resolves its promise, 400
          // rejects it, each with the JSON given here.
          done->pending->finish(done->answer.ok ? 200 : 400, "application/json", std::move(done->answer.json),
                                ipc_answer_headers());
          return G_SOURCE_REMOVE;
        },
        new Done{pending, std::move(answer)}, [](gpointer data) { delete static_cast<Done*>(data); });
  });
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self) {
  return static_cast<MainWindow*>(self)->decide_policy(decision, type);
}

// Returning false leaves the decision to WebKit, as for responses; in the other cases it is made
// here and true says so. A clicked mailto: address, for example, is opened outside and the
// navigation in the view is ignored.
bool MainWindow::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = text_of(webkit_uri_request_get_uri(request));
  // The top frame stays on the application's pages; other web addresses open outside.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_address(uri)) {
    webkit_policy_decision_use(decision);
    return true;
  }
  // One of the three is enough: a user gesture, a request for a new window or a clicked link. A
  // navigation that is none of them is ignored without opening anything.
  if (webkit_navigation_action_is_user_gesture(action) || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    if (is_external_address(uri)) open_outside(uri);
  }
  webkit_policy_decision_ignore(decision);
  return true;
}

// Failures are logged and go no further, because the navigation that led here has no caller
// waiting for an answer.
void MainWindow::open_outside(std::string_view uri) {
  const auto& launcher = app_.launcher();
  auto program = launcher.find_program("xdg-open");
  if (!program) {
    veltrix::platform::log_warn(kLogTarget, "cannot open {}: xdg-open is not installed", uri);
    return;
  }
  if (auto started = launcher.start_detached(*program, {std::string(uri)}); !started) {
    veltrix::platform::log_warn(kLogTarget, "cannot open {}: {}", uri, started.error());
  }
}

gboolean MainWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  // Answered at once: an alert is dismissed, a confirm says no, a prompt gives null.
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM ||
      webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  }
  // TRUE tells WebKit that the dialog is dealt with, so it shows none of its own and the page's
  // script goes on.
  return TRUE;
}

gboolean MainWindow::on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new page knows nothing of the old one's listeners. If they stayed, on_delete would keep the
  // window open for a page that never registered and would not respond. Commit is the right
  // moment, since a navigation refused earlier leaves the old page running.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<MainWindow*>(self)->listeners_.clear();
}

// Records the press before the view passes it on to the page, so it is there when the page asks
// for a move. Other buttons change nothing, and FALSE lets the view handle the event as usual.
gboolean MainWindow::on_button(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* me = static_cast<MainWindow*>(self);
  if (event->button == 1) {
    if (event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS) {
      me->primary_down_ = Press{event->x_root, event->y_root, event->time};
    } else if (event->type == GDK_BUTTON_RELEASE) {
      me->primary_down_.reset();
    }
  }
  return FALSE;
}

// True when the window stays: the page listens for the close request and decides.
bool MainWindow::on_delete() {
  if (!listeners_.contains(std::string(kCloseRequested))) return false;
  // The window now stays until the page sends the destroy command; sending close would lead back
  // here and ask again.
  deliver(std::string(kCloseRequested), "null");
  return true;
}

gboolean MainWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
  // TRUE stops GTK from destroying the window, FALSE lets it do so, which leads to on_destroy.
  return static_cast<MainWindow*>(self)->on_delete() ? TRUE : FALSE;
}

void MainWindow::end() {
  if (ended_) return;
  // Set before the widget is destroyed, because that runs on_destroy inside the call and a nested
  // end must find the work already begun.
  ended_ = true;
  if (window_) gtk_widget_destroy(window_);
}

// Reached from end and also when GTK destroys the window itself after a close request, so it sets
// the flag again. The pointer is cleared because the widget is going away, and quitting the loop
// lets run_main_window return.
void MainWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* me = static_cast<MainWindow*>(self);
  me->ended_ = true;
  me->window_ = nullptr;
  gtk_main_quit();
}

gboolean MainWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  on_window_focus(static_cast<MainWindow*>(self)->app_);
  return FALSE;
}

void MainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(lib::product::kName).c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // A version such as 1.4.2 gives 1, 4 and 2; parts that are absent keep their 0.
  std::sscanf(std::string(lib::product::kVersion).c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&MainWindow::on_create_web_view), self);
}

WebKitWebView* MainWindow::on_create_web_view(WebKitAutomationSession*, gpointer self) {
  // The automation session gets the window's existing view rather than a new one; create marked it
  // as controlled by automation for this purpose.
  return static_cast<MainWindow*>(self)->view_;
}

// Blocks for the life of the window and needs GTK to be initialised already. The window object
// sits on this stack, so it is destroyed after the loop has ended, which also disconnects the
// relay.
std::expected<int, std::string> run_main_window(lib::App& app, const std::shared_ptr<EventRelay>& relay,
                                                const WindowOptions& options) {
  MainWindow window(app, relay, options);
  if (auto created = window.create(); !created) return std::unexpected(created.error());
  gtk_main();
  return 0;
}

}  // namespace veltrix_lib::shell
