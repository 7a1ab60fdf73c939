// The window `main`, its web view, and the two schemes it serves: the page
// origin (answered by the page protocol on a page worker) and the command
// bridge (calls handed to the router). WebKit requests are taken and
// finished on the main thread; everything between runs on the runtime.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include "lib/context.h"
#include "lib/page_requests.h"
#include "platform/linux/bridge_protocol.h"
#include "platform/linux/window/app_state.h"
#include "site/page_protocol.h"

namespace vorn::window {

namespace {

using Job = std::move_only_function<void()>;

// Runs job on the main thread: at once when called there inside the loop,
// otherwise from the loop's next turn. Callable from any thread. After the
// loop has ended the job never runs.
void on_main_thread(Job job) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<Job*>(p))();
        return G_SOURCE_REMOVE;
      },
      new Job(std::move(job)), [](gpointer p) { delete static_cast<Job*>(p); });
}

// Answers a request with a whole body; takes over the caller's reference.
void finish(WebKitURISchemeRequest* request, int status, const platform::Headers& headers, std::string body) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  g_bytes_unref(bytes);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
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

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  auto& state = *static_cast<App::State*>(data);
  std::string address = webkit_uri_scheme_request_get_uri(request);
  g_object_ref(request);
  serve_page_request(state.host, std::move(address), [request](site::PageAnswer answer) {
    on_main_thread([request, answer = std::move(answer)]() mutable {
      finish(request, answer.status, answer.headers, std::move(answer.body));
    });
  });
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

void refuse(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve_bridge(WebKitURISchemeRequest* request, gpointer data) {
  auto& state = *static_cast<App::State*>(data);
  platform::BridgeRequest in;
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
    refuse(request, "the call's body could not be read");
    return;
  }
  auto outcome = platform::read_bridge_request(std::move(in), state.invoke_key);
  if (auto* preflight = std::get_if<platform::Preflight>(&outcome)) {
    g_object_ref(request);
    finish(request, 204, platform::preflight_headers(preflight->origin), {});
    return;
  }
  if (std::get_if<platform::WrongKey>(&outcome) != nullptr) {
    // Not a call of the bridge script: dropped without a reply.
    std::fputs("ignored a command call without the bridge key\n", stderr);
    refuse(request, "no reply");
    return;
  }
  Call call = std::move(std::get<Call>(outcome));
  g_object_ref(request);
  call.reply = Responder([request, origin = call.origin](Reply reply) mutable {
    on_main_thread([request, origin = std::move(origin), reply = std::move(reply)]() mutable {
      finish(request, platform::reply_status(reply.ok), platform::reply_headers(origin), std::move(reply.json));
    });
  });
  deliver_call(state.host, std::move(call), state.handler);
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

}  // namespace

std::expected<void, std::string> open_main_window(App::State& state) {
  const WindowSettings& settings = state.context.config.windows.front();

  // A fixed per-user folder, so that the page's storage outlives the run.
  auto app_data = app_data_dir(*state.host.folders);
  if (!app_data) return std::unexpected("no folder for the web view's data: " + app_data.error());
  const std::string data_dir = (*app_data / "webview").string();
  const std::string cache_dir = (std::filesystem::path(g_get_user_cache_dir()) / kIdentifier / "webview").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  webkit_web_context_register_uri_scheme(web, std::string(kPageScheme).c_str(), serve_page, &state, nullptr);
  webkit_web_context_register_uri_scheme(web, std::string(platform::kBridgeScheme).c_str(), serve_bridge, &state,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  // Both schemes are secure contexts (the page uses WebCrypto); the bridge
  // takes cross-origin requests, since the page origin is not its own.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(platform::kBridgeScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(platform::kBridgeScheme).c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  add_script(content, platform::bridge_script(state.invoke_key));
  for (const Plugin& plugin : state.plugins) {
    if (!plugin.page_script.empty()) add_script(content, plugin.page_script);
  }

  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(web);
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
  if (state.context.default_window_icon) {
    if (GdkPixbuf* icon = pixbuf_of(*state.context.default_window_icon)) {
      gtk_window_set_icon(GTK_WINDOW(window), icon);
      g_object_unref(icon);
    }
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  state.window_commands.attach(GTK_WINDOW(window), view);
  // Closing the only window ends the loop, and with it the process.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  const std::string start = std::string(kPageOrigin) + "/" + std::string(settings.url);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), start.c_str());
  if (settings.visible) {
    gtk_widget_show_all(window);
    if (settings.focus) gtk_window_present(GTK_WINDOW(window));
  }
  gtk_widget_grab_focus(view);
  return {};
}

}  // namespace vorn::window
