// The command bridge's wire form, apart from any web view.
//
// The page's bridge script sends each call as a POST to
// "{bridge origin}/{name, percent-encoded}" with the call's headers, the
// per-process key in "Vorn-Invoke-Key" and the body form in "Content-Type"
// ("application/octet-stream" for the raw form, anything else is JSON). The
// web view adds a trustworthy "Origin". The reply is status 200 with the
// result's JSON text, or status 400 with the failure's JSON text.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "call/call.h"
#include "platform/random_source.h"
#include "platform/window.h"

namespace vorn {

inline constexpr std::string_view kInvokeKeyHeader = "Vorn-Invoke-Key";
// The global through which the page reaches the host: its presence tells the
// page that it runs inside the host.
inline constexpr std::string_view kBridgeGlobal = "__VORN_HOST__";

// A CORS preflight: answered with what lets the page send its call.
struct Preflight {
  std::string origin;
};
// A call without the process's key: it gets no reply.
struct WrongKey {};

// Turns a request into a call (reply slot still empty), a preflight, or a
// refusal for a wrong key. The key comparison takes the same time whatever
// the sent key holds. The call's headers are the request's, less the key.
std::variant<Call, Preflight, WrongKey> read_bridge_request(platform::BridgeRequest request, std::string_view key);

// The command name from the request address: the path after the host, before
// any "?" or "#", without its leading "/", percent-decoded to bytes.
std::string command_name_from_uri(std::string_view uri);

// Reply headers. The origin is echoed, so that any page can read its answer:
// a page other than the application's own only ever receives refusals.
Headers reply_headers(std::string_view origin);
Headers preflight_headers(std::string_view origin);
inline int reply_status(bool ok) { return ok ? 200 : 400; }

// The script placed into every page before its own scripts: defines the
// bridge global with its one call function, carrying `key`, which sends to
// `bridge_origin` ("scheme://host", no trailing "/").
std::string bridge_script(std::string_view key, std::string_view bridge_origin);

// A fresh key of 128 random bits: 32 hexadecimal digits. The error is the
// generator's.
std::expected<std::string, std::string> make_invoke_key(platform::RandomSource& random);

}  // namespace vorn
