// Test helpers: deliver one call as the page would and wait for its reply,
// and a per-user data folder that lives in a fresh temporary folder.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lib/call.h"
#include "lib/context.h"
#include "lib/host.h"
#include "lib/router.h"
#include "platform/known_folders.h"

namespace vorn::testing {

struct CallOptions {
  BodyForm form = BodyForm::kJson;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string origin = std::string(kPageOrigin);
};

// Goes through deliver_call, like every delivery layer, and blocks until the
// call is answered.
inline Reply call_and_wait(Host& host, std::string name, std::string body = "{}", CallOptions options = {}) {
  std::promise<Reply> promise;
  auto future = promise.get_future();
  Call call;
  call.name = std::move(name);
  call.body = std::move(body);
  call.form = options.form;
  call.headers = std::move(options.headers);
  call.origin = std::move(options.origin);
  call.reply = Responder([&promise](Reply r) { promise.set_value(std::move(r)); });
  deliver_call(host, std::move(call));
  return future.get();
}

// "ok <json>" or "err <json>": one string that a test compares whole.
inline std::string outcome(const Reply& r) { return (r.ok ? "ok " : "err ") + r.json; }

// Application data under a temporary folder removed at the end; no Downloads.
class TempFolders final : public platform::KnownFolders {
 public:
  TempFolders() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
  }
  ~TempFolders() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::expected<std::filesystem::path, std::string> app_data() const override { return root_; }
  std::expected<std::filesystem::path, std::string> downloads() const override {
    return std::unexpected(std::string("unknown path"));
  }
  std::filesystem::path app_dir() const { return root_ / std::string(kIdentifier); }

 private:
  std::filesystem::path root_;
};

}  // namespace vorn::testing
