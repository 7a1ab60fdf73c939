// The program with a window whose events fail on purpose: the real window of
// this platform, with the core's events passed through a wrapper that throws
// where the first argument says. It shows how a failure inside the running
// loop ends the process. A test build only; the shipped program has no such
// switch.
//
//   page       the first page request throws a std::runtime_error
//   bridge     the first bridge call throws something that is no std::exception
//   elsewhere  the first address for outside the window throws a std::logic_error
//              (a script makes the page ask for one at once)
//   job        the first page request queues a throwing job on the window's thread
//   thread     a thread of the program's own throws once the window is open
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "lib/run.h"
#include "platform/native.h"
#include "window_faults/post.h"

namespace vorn::faults {
namespace {

using namespace platform;

class FaultyEvents final : public WindowEvents {
 public:
  FaultyEvents(std::string_view fault, WindowEvents& inner) : fault_(fault), inner_(inner) {}

  void page_request(std::string address, std::unique_ptr<RequestAnswer> answer) override {
    if (fault_ == "page") throw std::runtime_error("the page request for " + address + " failed");
    if (fault_ == "job") {
      // Queued from another thread, as answers are: it runs on a later
      // turn of the loop, not inside this request.
      std::thread([] {
        post_to_window_thread([] { throw std::runtime_error("a queued job failed"); });
      }).join();
    }
    inner_.page_request(std::move(address), std::move(answer));
  }

  void bridge_request(BridgeRequest request, std::unique_ptr<RequestAnswer> answer) override {
    if (fault_ == "bridge") throw 42;
    inner_.bridge_request(std::move(request), std::move(answer));
  }

  void open_elsewhere(std::string address, std::string page) override {
    if (fault_ == "elsewhere") throw std::logic_error("no way to open " + address);
    inner_.open_elsewhere(std::move(address), std::move(page));
  }

  std::optional<std::filesystem::path> download(std::string_view page, std::string_view proposed_name) override {
    return inner_.download(page, proposed_name);
  }

 private:
  std::string fault_;
  WindowEvents& inner_;
};

class FaultyWindow final : public Window {
 public:
  FaultyWindow(std::string_view fault, std::unique_ptr<Window> inner) : fault_(fault), inner_(std::move(inner)) {}

  std::expected<void, std::string> connect() override { return inner_->connect(); }

  std::expected<void, std::string> open(const WindowSetup& setup, WindowEvents& events) override {
    events_ = std::make_unique<FaultyEvents>(fault_, events);
    WindowSetup faulty = setup;
    if (fault_ == "elsewhere") faulty.scripts.push_back("location.href = 'mailto:someone@example.com';");
    auto opened = inner_->open(faulty, *events_);
    if (opened && fault_ == "thread") {
      std::thread([] { throw std::runtime_error("a worker of the program failed"); }).detach();
    }
    return opened;
  }

  void run() override { inner_->run(); }
  bool exists() const override { return inner_->exists(); }
  Size inner_size() const override { return inner_->inner_size(); }
  Position inner_position() const override { return inner_->inner_position(); }
  Size outer_size() const override { return inner_->outer_size(); }
  Position outer_position() const override { return inner_->outer_position(); }
  double scale_factor() const override { return inner_->scale_factor(); }
  std::string title() const override { return inner_->title(); }
  Theme theme() const override { return inner_->theme(); }
  WindowState state() const override { return inner_->state(); }
  std::vector<Monitor> monitors() const override { return inner_->monitors(); }
  std::optional<Monitor> current_monitor() const override { return inner_->current_monitor(); }
  std::optional<Monitor> primary_monitor() const override { return inner_->primary_monitor(); }
  std::expected<Position, std::string> cursor_position() const override { return inner_->cursor_position(); }
  Position webview_position() const override { return inner_->webview_position(); }
  Size webview_size() const override { return inner_->webview_size(); }
  void toggle_maximize() override { inner_->toggle_maximize(); }

 private:
  std::string fault_;
  std::unique_ptr<Window> inner_;
  std::unique_ptr<FaultyEvents> events_;
};

}  // namespace
}  // namespace vorn::faults

int main(int argc, char** argv) {
  const std::string_view fault = argc > 1 ? argv[1] : "";
  return vorn::run(vorn::platform::native_ports(),
                   std::make_unique<vorn::faults::FaultyWindow>(fault, vorn::platform::make_window()));
}
