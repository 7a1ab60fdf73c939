// The baseline of the window benchmark: the least a GTK + WebKitGTK program
// does to answer a page's fetch POST to a custom scheme on the main thread,
// with none of the host's own work. Its page makes the same calls, through
// the same kind of request (a POST with a JSON body, a content type and a key
// header, from a page of another scheme), as the host's page measures, and
// sends its figures to "ipc://localhost/report", which this program prints
// on standard output before it quits.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kPage[] = R"HTML(<!doctype html><meta charset="utf-8"><title>bare</title><script type="module">
const call = async (name) => {
  const headers = new Headers();
  headers.set("Content-Type", "application/json");
  headers.set("Vorn-Invoke-Key", "0123456789abcdef0123456789abcdef");
  const response = await fetch("ipc://localhost/" + encodeURIComponent(name), { method: "POST", body: JSON.stringify({}), headers });
  const value = JSON.parse(await response.text());
  if (response.status !== 200) throw value;
  return value;
};
async function sequential(count) {
  const start = performance.now();
  for (let i = 0; i < count; i++) await call("app_info");
  return (count * 1000) / (performance.now() - start);
}
async function inFlight(count, width) {
  let started = 0;
  const lane = async () => { while (started < count) { started++; await call("app_info"); } };
  const start = performance.now();
  await Promise.all(Array.from({ length: width }, lane));
  return (count * 1000) / (performance.now() - start);
}
const CALLS = 3000, ROUNDS = 5;
await sequential(2000);
const figures = { calls: CALLS, rounds: ROUNDS, sequential_per_s: [], in_flight_8_per_s: [] };
for (let round = 0; round < ROUNDS; round++) {
  figures.sequential_per_s.push(await sequential(CALLS));
  figures.in_flight_8_per_s.push(await inFlight(CALLS * 2, 8));
}
await fetch("ipc://localhost/report", { method: "POST", body: JSON.stringify(figures) });
</script>)HTML";

// A reply of the size of the host's app_info answer.
constexpr char kReply[] =
    R"({"name":"Kestrune","version":"0.0.0","identifier":"ug.vorn.pharmacy.pos","os":"linux","arch":"x86_64"})";

// With `preflight`, the answer to a CORS preflight that lets the page send
// its call; otherwise a call's answer.
void respond(WebKitURISchemeRequest* request, int status, const char* type, const char* origin, GBytes* body,
             bool preflight = false) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin);
  if (preflight) {
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
    soup_message_headers_append(headers, "Access-Control-Max-Age", "86400");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  GBytes* body = g_bytes_new_static(kPage, std::strlen(kPage));
  respond(request, 200, "text/html", "bare://localhost", body);
  g_bytes_unref(body);
}

void serve_ipc(WebKitURISchemeRequest* request, gpointer) {
  const char* origin = "bare://localhost";
  if (std::strcmp(webkit_uri_scheme_request_get_path(request), "/report") == 0) {
    if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
      char buffer[4096];
      gsize got = 0;
      while (g_input_stream_read_all(in, buffer, sizeof buffer, &got, nullptr, nullptr) && got > 0) {
        std::fwrite(buffer, 1, got, stdout);
        if (got < sizeof buffer) break;
      }
      g_object_unref(in);
    }
    std::fputc('\n', stdout);
    std::fflush(stdout);
    gtk_main_quit();
  }
  GBytes* body = g_bytes_new_static(kReply, sizeof kReply - 1);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const bool preflight = method != nullptr && std::strcmp(method, "OPTIONS") == 0;
  respond(request, preflight ? 204 : 200, "application/json", origin, body, preflight);
  g_bytes_unref(body);
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) return 101;
  WebKitWebContext* web = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(web, "bare", serve_page, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(web, "ipc", serve_ipc, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
