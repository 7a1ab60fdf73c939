// Port: the window toolkit. It shows the one window with its web view, hands
// the requests of the window's two schemes to the core, answers them when the
// core says so, and answers plain questions about the window. Every rule (the
// bridge's request rules, the built-in window commands, the labels, the JSON
// replies) lives in the core; a toolkit only translates.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_settings.h"
#include "support/headers.h"

namespace vorn::platform {

// Sizes and positions in device (physical) pixels.
struct Size {
  std::int64_t width = 0, height = 0;
};
struct Position {
  std::int64_t x = 0, y = 0;
};

struct Monitor {
  std::optional<std::string> name;  // none when the system names none
  Size size;
  Position position;
  double scale_factor = 1;  // device pixels per logical pixel
};

enum class Theme { kLight, kDark };

// The window's flags as the system reports them.
struct WindowState {
  bool maximized = false, minimized = false, fullscreen = false, focused = false, visible = false;
  bool decorated = false, resizable = false, maximizable = false, minimizable = false, closable = false;
  bool enabled = false, always_on_top = false;
};

// A whole answer to a request of one of the window's schemes.
struct Response {
  int status = 200;
  Headers headers;  // in the order to send
  std::string body;
};

// The one answer a scheme request gets: a response, or a refusal (the page
// then sees a failed load and no answer). Either may be given from any
// thread; the toolkit finishes the request on its own thread. Destroyed
// without either, it refuses.
class RequestAnswer {
 public:
  virtual ~RequestAnswer() = default;
  virtual void respond(Response response) = 0;
  virtual void refuse(std::string_view why) = 0;
};

// A request on the bridge's scheme. The views live as long as the call that
// hands the request over.
struct BridgeRequest {
  std::string_view method;
  std::string_view uri;
  Headers headers;
  std::string body;
};

// What the core does with the window's requests. Called on the toolkit's
// (main) thread; neither call blocks.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  // A request for an address of the page origin, as the web view names it.
  virtual void page_request(std::string address, std::unique_ptr<RequestAnswer> answer) = 0;
  // A request to the command bridge, its body read whole.
  virtual void bridge_request(BridgeRequest request, std::unique_ptr<RequestAnswer> answer) = 0;
  // The document at `page` asked for `address` outside the window (a new
  // window, or an address the window does not load itself). The
  // link-opening rules decide whether it opens elsewhere.
  virtual void open_elsewhere(std::string address, std::string page) = 0;
  // A download the web view is about to start for the document at `page`,
  // under the file name it proposes: where to save it, or none to refuse it.
  virtual std::optional<std::filesystem::path> download(std::string_view page, std::string_view proposed_name) = 0;
};

// How the window is made.
struct WindowSetup {
  const WindowSettings& settings;
  // The two origins the window serves: the page's, through page_request,
  // and the command bridge's, through bridge_request. Both are secure
  // contexts; the bridge takes cross-origin requests, since the page origin
  // is not its own.
  std::string_view page_origin;
  std::string_view bridge_origin;
  // The start page's full address.
  std::string start_address;
  // Scripts run at document start in every frame, before the page's own, in
  // this order.
  std::vector<std::string> scripts;
  // The window's icon; none: the window has none of its own.
  const Icon* icon = nullptr;
  // Where the web view keeps the page's storage between runs.
  std::filesystem::path data_folder;
  // The application's identifier, which names the toolkit's own per-user
  // folders (its cache, and on Windows the web view's profile).
  std::string_view identifier;
};

// One per process. connect, open and run on the process's main thread; the
// questions and toggle_maximize on the same thread (the bridge delivers calls
// there).
class Window {
 public:
  virtual ~Window() = default;

  // Connects to the system's display. The error is the cause.
  virtual std::expected<void, std::string> connect() = 0;

  // After connect: creates the window and its web view as the setup says,
  // serves the two origins through `events` (which outlives the window) and
  // starts loading the start page. The error is the cause.
  virtual std::expected<void, std::string> open(const WindowSetup& setup, WindowEvents& events) = 0;

  // Runs the event loop until the window has closed.
  virtual void run() = 0;

  // True while the window and its web view exist: after open, until they are
  // destroyed. The questions below are asked only then.
  virtual bool exists() const = 0;

  // The content area, without the frame.
  virtual Size inner_size() const = 0;
  virtual Position inner_position() const = 0;
  // With the window manager's frame (the window alone when it has none).
  virtual Size outer_size() const = 0;
  virtual Position outer_position() const = 0;
  virtual double scale_factor() const = 0;
  virtual std::string title() const = 0;
  virtual Theme theme() const = 0;
  virtual WindowState state() const = 0;
  // Every monitor, in the system's order.
  virtual std::vector<Monitor> monitors() const = 0;
  // The monitor the window is on; none when it is on none.
  virtual std::optional<Monitor> current_monitor() const = 0;
  // The primary monitor; none when there is no monitor.
  virtual std::optional<Monitor> primary_monitor() const = 0;
  // The pointer's position on the screen; the error says why there is none.
  virtual std::expected<Position, std::string> cursor_position() const = 0;
  // The web view's place and size inside the window's content area.
  virtual Position webview_position() const = 0;
  virtual Size webview_size() const = 0;

  // Maximises a normal window or restores a maximised one; a window that
  // cannot be resized stays as it is.
  virtual void toggle_maximize() = 0;
};

}  // namespace vorn::platform
