// Test helpers: deliver one call as the page would and wait for its reply,
// and a per-user data folder that lives in a fresh temporary folder.
#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "call/call.h"
#include "lib/context.h"
#include "lib/host.h"
#include "lib/router.h"
#include "platform/known_folders.h"
#include "support/files.h"

namespace vorn::testing {

struct CallOptions {
  BodyForm form = BodyForm::kJson;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string origin = std::string(kPageOrigin);
};

// Goes through deliver_call, like every delivery layer, and blocks until the
// call is answered.
inline Reply call_and_wait(Host& host, std::string name, std::string body = "{}", CallOptions options = {}) {
  // Owned by the reply too: the answering thread may still be leaving the
  // promise when this thread has its value and returns.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  Call call;
  call.name = std::move(name);
  call.body = std::move(body);
  call.form = options.form;
  call.headers = std::move(options.headers);
  call.origin = std::move(options.origin);
  call.reply = Responder([promise](Reply r) { promise->set_value(std::move(r)); });
  deliver_call(host, std::move(call));
  return future.get();
}

// "ok <json>" or "err <json>": one string that a test compares whole.
inline std::string outcome(const Reply& r) { return (r.ok ? "ok " : "err ") + r.json; }

// Application data under a temporary folder removed at the end; no Downloads.
class TempFolders final : public platform::KnownFolders {
 public:
  std::expected<std::filesystem::path, std::string> app_data() const override { return dir_.path(); }
  std::expected<std::filesystem::path, std::string> downloads() const override {
    return std::unexpected(std::string("unknown path"));
  }
  std::optional<std::string> download_override() const override { return std::nullopt; }
  std::filesystem::path app_dir() const { return dir_.path() / std::string(kIdentifier); }

 private:
  TempDir dir_;
};

}  // namespace vorn::testing
