// The window `main`, its web view, and the two schemes it serves: the page
// origin and the command bridge, both handed to the core. WebKit requests are
// taken and finished on the main thread; the core may answer from any
// thread, and the answer moves to the main thread to finish.
#include "platform/linux/window/gtk_window.h"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

#include "platform/linux/window/gtk_downloads.h"
#include "platform/linux/window/gtk_navigation.h"
#include "platform/linux/window/main_thread.h"
#include "platform/native.h"
#include "support/fatal.h"

namespace vorn::platform {

namespace {

// Answers a request with a whole body; takes over the caller's reference.
void finish(WebKitURISchemeRequest* request, Response r) {
  auto* owned = new std::string(std::move(r.body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  g_bytes_unref(bytes);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers) {
    soup_message_headers_append(out, name.c_str(), value.c_str());
    // The response's own type must be set as well, or fetch() sees none.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response, out);  // takes `out`
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_object_unref(request);
}

// Fails a request without an answer; takes over the caller's reference.
void finish_error(WebKitURISchemeRequest* request, const std::string& why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
  g_object_unref(request);
}

// Holds a reference to the request until it is answered, once.
class WebKitAnswer final : public RequestAnswer {
 public:
  explicit WebKitAnswer(WebKitURISchemeRequest* request) : request_(request) { g_object_ref(request_); }
  ~WebKitAnswer() override {
    if (request_ != nullptr) refuse("no reply");
  }
  WebKitAnswer(const WebKitAnswer&) = delete;
  WebKitAnswer& operator=(const WebKitAnswer&) = delete;

  void respond(Response response) override {
    if (request_ == nullptr) return;
    on_main_thread([request = std::exchange(request_, nullptr), response = std::move(response)]() mutable {
      finish(request, std::move(response));
    });
  }

  void refuse(std::string_view why) override {
    if (request_ == nullptr) return;
    on_main_thread([request = std::exchange(request_, nullptr), why = std::string(why)] {
      finish_error(request, why);
    });
  }

 private:
  WebKitURISchemeRequest* request_;
};

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  auto& events = *static_cast<WindowEvents*>(data);
  events.page_request(webkit_uri_scheme_request_get_uri(request), std::make_unique<WebKitAnswer>(request));
}

// The request body, whole. Bodies arrive from the web process in memory, so
// reading does not wait on the page. With the length known up front the body
// lands in one buffer of its size, with room for the JSON parser's padding
// behind it; the buffer is not cleared before the bytes are read into it.
bool read_body(WebKitURISchemeRequest* request, std::string& out) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return true;
  constexpr std::size_t kPadding = 64;
  std::size_t chunk = 64 * 1024;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    const goffset length = soup_message_headers_get_content_length(headers);
    // One byte more than announced, so that the first read already meets the end.
    if (length > 0) chunk = static_cast<std::size_t>(length) + 1;
  }
  bool ok = true;
  for (;;) {
    const std::size_t at = out.size();
    out.reserve(at + chunk + kPadding);
    gsize got = 0;
    out.resize_and_overwrite(at + chunk, [&](char* data, std::size_t) {
      ok = g_input_stream_read_all(stream, data + at, chunk, &got, nullptr, nullptr);
      return at + got;
    });
    if (!ok || got < chunk) break;
    chunk = out.size();  // an unannounced length: grow the buffer geometrically
  }
  g_object_unref(stream);
  return ok;
}

void serve_bridge(WebKitURISchemeRequest* request, gpointer data) {
  auto& events = *static_cast<WindowEvents*>(data);
  auto answer = std::make_unique<WebKitAnswer>(request);
  BridgeRequest in;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  in.method = method ? method : "GET";
  in.uri = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&it, &name, &value)) in.headers.emplace_back(name, value);
  }
  if (!read_body(request, in.body)) {
    answer->refuse("the call's body could not be read");
    return;
  }
  events.bridge_request(std::move(in), std::move(answer));
}

void add_script(WebKitUserContentManager* manager, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

GdkPixbuf* pixbuf_of(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

// "vorn" of "vorn://localhost".
std::string scheme_of(std::string_view origin) { return std::string(origin.substr(0, origin.find(':'))); }

}  // namespace

std::unique_ptr<Window> make_window() { return std::make_unique<GtkWebWindow>(); }

std::expected<void, std::string> GtkWebWindow::connect() {
  if (gtk_init_check(nullptr, nullptr)) return {};
  const char* display = gdk_get_display_arg_name();
  return std::unexpected("cannot open display: " + std::string(display ? display : ""));
}

std::expected<void, std::string> GtkWebWindow::open(const WindowSetup& setup, WindowEvents& events) {
  const WindowSettings& settings = setup.settings;
  const std::string data_dir = setup.data_folder.string();
  const std::string cache_dir = (std::filesystem::path(g_get_user_cache_dir()) / setup.identifier / "webview").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  const std::string page_scheme = scheme_of(setup.page_origin);
  const std::string bridge_scheme = scheme_of(setup.bridge_origin);
  webkit_web_context_register_uri_scheme(web, page_scheme.c_str(), guarded<serve_page>, &events, nullptr);
  webkit_web_context_register_uri_scheme(web, bridge_scheme.c_str(), guarded<serve_bridge>, &events, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  // Both schemes are secure contexts (the page uses WebCrypto); the bridge
  // takes cross-origin requests, since the page origin is not its own.
  webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, bridge_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, bridge_scheme.c_str());
  take_downloads(web, events);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const std::string& script : setup.scripts) add_script(content, script);

  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(web);
  send_elsewhere(WEBKIT_WEB_VIEW(view), page_scheme, events);
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
#endif

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, std::string(settings.label).c_str());
  gtk_window_set_title(GTK_WINDOW(window), std::string(settings.title).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(settings.width), static_cast<int>(settings.height));
  if (settings.min_width || settings.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(settings.min_width.value_or(0));
    hints.min_height = static_cast<int>(settings.min_height.value_or(0));
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(GTK_WINDOW(window), settings.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), settings.decorations);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), settings.skip_taskbar);
  gtk_window_set_keep_above(GTK_WINDOW(window), settings.always_on_top);
  gtk_window_set_accept_focus(GTK_WINDOW(window), settings.focusable);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), settings.focus);
  if (setup.icon != nullptr) {
    if (GdkPixbuf* icon = pixbuf_of(*setup.icon)) {
      gtk_window_set_icon(GTK_WINDOW(window), icon);
      g_object_unref(icon);
    }
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  window_ = GTK_WINDOW(window);
  view_ = view;
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  // Closing the only window ends the loop, and with it the process.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), setup.start_address.c_str());
  if (settings.visible) {
    gtk_widget_show_all(window);
    if (settings.focus) gtk_window_present(GTK_WINDOW(window));
  }
  gtk_widget_grab_focus(view);
  return {};
}

void GtkWebWindow::run() { gtk_main(); }

}  // namespace vorn::platform
