// bridge-replay: drives the real router, task runtime and services headless.
//
// Reads one JSON object per line from standard input (replay_line.h: a
// command call or a page request). Writes one line per reply as it completes:
//   {"id": ..., "ok": true, "value": <reply JSON as produced>}
//   {"id": ..., "ok": false, "error": <failure text>}
//   {"id": ..., "status": n, "headers": [[name, value], ...], "body": base64}
// A page request's address is handed to the page protocol as it stands.
// A line holds one object and nothing after it but white space. A malformed
// line is answered with "id" null and reading goes on. At the end of input it
// waits for every reply, then exits 0. Both standard streams are in binary
// mode, so every byte of the input is read as it is (a 0x1A byte does not end
// it on Windows) and the replies are the same bytes on every system.
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "lib/context.h"
#include "lib/page_requests.h"
#include "lib/router.h"
#include "platform/native.h"
#include "platform/file_size_limit.h"
#include "platform/standard_streams.h"
#include "site/page_protocol.h"
#include "support/base64.h"
#include "support/json.h"
#include "tools/replay_line.h"

namespace {

using namespace vorn;

class Output {
 public:
  void line(const std::string& text) {
    std::lock_guard lock(mu_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  void begin() {
    std::lock_guard lock(mu_);
    ++pending_;
  }

  void end() {
    std::lock_guard lock(mu_);
    if (--pending_ == 0) cv_.notify_all();
  }

  void wait_idle() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return pending_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t pending_ = 0;
};

std::string_view trim_json(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

void malformed(Output& out, std::string_view why) {
  std::string line = R"({"id":null,"ok":false,"error":)";
  json::append_string(line, std::string("malformed line: ") + std::string(why));
  line.push_back('}');
  out.line(line);
}

// Answers a page request on a page worker, as the window does.
void serve_page(Host& host, Output& out, std::string id, std::string address) {
  out.begin();
  serve_page_request(host, std::move(address), [&out, id = std::move(id)](site::PageAnswer a) {
    std::string line;
    json::Writer w(line);
    w.begin_object().key("id").raw(id).key("status").number(std::int64_t{a.status}).key("headers").begin_array();
    for (const auto& [name, value] : a.headers) w.begin_array().string(name).string(value).end_array();
    w.end_array().key("body").string(base64::encode(a.body)).end_object();
    out.line(line);
    out.end();
  });
}

}  // namespace

int main() {
  platform::fail_writes_past_file_size_limit();
  platform::set_binary_stdio();
  std::ios::sync_with_stdio(false);
  TaskRuntime runtime;
  const GeneratedContext context = generate_context();
  Host host{.context = context, .runtime = runtime, .ports = platform::native_ports()};
  Output out;

  std::string text;
  while (std::getline(std::cin, text)) {
    if (trim_json(text).empty()) continue;
    auto read = replay::read_line(text);
    if (!read) {
      malformed(out, read.error());
      continue;
    }
    if (read->page) {
      serve_page(host, out, std::move(read->id), std::move(*read->page));
      continue;
    }
    Call call = std::move(read->call);
    out.begin();
    call.reply = Responder([&out, id = std::move(read->id)](Reply r) {
      std::string line = "{\"id\":" + id + (r.ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":");
      line.append(r.json);
      line.push_back('}');
      out.line(line);
      out.end();
    });
    deliver_call(host, std::move(call));
  }
  out.wait_idle();
  // Worker threads are idle; leave without tearing down the pools.
  std::fflush(stdout);
  std::_Exit(0);
}
