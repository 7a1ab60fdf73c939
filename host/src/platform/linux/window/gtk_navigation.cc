#include "platform/linux/window/gtk_navigation.h"

#include <string>

#include "support/fatal.h"

namespace vorn::platform {

namespace {

constexpr guint kMiddleButton = 2;

struct Elsewhere {
  WindowEvents* events;
  std::string page_scheme;
};

bool loads_in_window(const char* address, const std::string& page_scheme) {
  char* scheme = g_uri_parse_scheme(address);  // lower case
  if (scheme == nullptr) return false;
  const std::string s(scheme);
  g_free(scheme);
  return s == "http" || s == "https" || s == "about" || s == "blob" || s == "data" || s == page_scheme;
}

gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  const auto& self = *static_cast<const Elsewhere*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (address == nullptr) address = "";
  // A link followed with the middle button asks for a new window too; WebKit
  // would load it in this one.
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                          webkit_navigation_action_get_mouse_button(action) == kMiddleButton;
  if (!new_window && loads_in_window(address, self.page_scheme)) {
    return FALSE;  // WebKit's own handling: the window loads it
  }
  // The document that asked, before anything changes it.
  const gchar* page = webkit_web_view_get_uri(view);
  std::string page_address = page != nullptr ? page : "";
  webkit_policy_decision_ignore(decision);
  self.events->open_elsewhere(address, std::move(page_address));
  return TRUE;
}

}  // namespace

void send_elsewhere(WebKitWebView* view, std::string_view page_scheme, WindowEvents& events) {
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(guarded<decide_policy>),
                        new Elsewhere{&events, std::string(page_scheme)},
                        [](gpointer p, GClosure*) { delete static_cast<Elsewhere*>(p); }, GConnectFlags{});
}

}  // namespace vorn::platform
