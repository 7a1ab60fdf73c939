// bridge-replay: drives the real router, task runtime and services headless.
//
// Reads one JSON object per line from standard input:
//   {"id": any, "cmd": name, "args": value}            JSON form (args absent: {})
//   {"id": any, "cmd": name, "raw": base64}             raw form
//   {"id": any, "page": address}                        a page request
// with optional "headers" ({name: text}) and "origin" (default: the page
// origin). Writes one line per reply as it completes:
//   {"id": ..., "ok": true, "value": <reply JSON as produced>}
//   {"id": ..., "ok": false, "error": <failure text>}
//   {"id": ..., "status": n, "headers": [[name, value], ...], "body": base64}
// A page request's address is handed to the page protocol as it stands.
// A line holds one object and nothing after it but white space. A malformed
// line is answered with "id" null and reading goes on. At the end of input it
// waits for every reply, then exits 0. Standard output is written in binary
// mode, so the replies are the same bytes on every system.
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include <simdjson.h>

#include "lib/context.h"
#include "lib/page_requests.h"
#include "lib/router.h"
#include "platform/native.h"
#include "platform/file_size_limit.h"
#include "platform/standard_streams.h"
#include "site/page_protocol.h"
#include "support/base64.h"
#include "support/json.h"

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

// Parses one input line into a call; false (with the reason) when malformed.
bool parse_line(std::string& text, Call& call, std::optional<std::string>& page, std::string& id, std::string& why) {
  simdjson::ondemand::parser parser;
  text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  simdjson::ondemand::document doc;
  simdjson::ondemand::object obj;
  if (auto e = parser.iterate(simdjson::padded_string_view(text)).get(doc)) {
    why = json::parse_error(e);
    return false;
  }
  // The reader stops at the end of the first value; anything after it but
  // white space (a second object run on, say) makes the line malformed.
  std::string_view first;
  if (auto e = doc.raw_json().get(first)) {
    why = json::parse_error(e);
    return false;
  }
  const auto end = static_cast<std::size_t>(first.data() - text.data()) + first.size();
  if (end < text.size() && std::string_view(text).substr(end).find_first_not_of(" \t\r\n") != std::string_view::npos) {
    why = json::parse_error(simdjson::TRAILING_CONTENT);
    return false;
  }
  doc.rewind();
  if (doc.get_object().get(obj)) {
    why = "a line must be a JSON object";
    return false;
  }
  bool have_cmd = false, have_args = false, have_raw = false;
  call.origin = std::string(kPageOrigin);
  for (auto field : obj) {
    std::string_view key;
    json::value val;
    if (field.unescaped_key().get(key) || field.value().get(val)) {
      why = "unreadable member";
      return false;
    }
    if (key == "id") {
      auto raw = json::raw_text(val);
      if (!raw) {
        why = "unreadable id";
        return false;
      }
      id = *raw;
    } else if (key == "cmd") {
      auto s = json::read_string(val);
      if (!s) {
        why = "cmd: " + s.error();
        return false;
      }
      call.name = std::move(*s);
      have_cmd = true;
    } else if (key == "args") {
      auto raw = json::raw_text(val);
      if (!raw) {
        why = "unreadable args";
        return false;
      }
      call.form = BodyForm::kJson;
      // Room for the parser's padding, so reading the arguments copies nothing.
      call.body.reserve(raw->size() + simdjson::SIMDJSON_PADDING);
      call.body.assign(*raw);
      have_args = true;
    } else if (key == "raw") {
      auto s = json::read_string(val);
      std::optional<std::string> bytes;
      if (s) bytes = base64::decode(*s);
      if (!bytes) {
        why = "raw must be base64 text";
        return false;
      }
      call.form = BodyForm::kRaw;
      call.body = std::move(*bytes);
      have_raw = true;
    } else if (key == "headers") {
      simdjson::ondemand::object headers;
      if (val.get_object().get(headers)) {
        why = "headers must be an object";
        return false;
      }
      for (auto h : headers) {
        std::string_view name;
        json::value hv;
        if (h.unescaped_key().get(name) || h.value().get(hv)) {
          why = "unreadable header";
          return false;
        }
        std::string header_name(name);
        auto v = json::read_string(hv);
        if (!v) {
          why = "header values must be text";
          return false;
        }
        call.headers.emplace_back(std::move(header_name), std::move(*v));
      }
    } else if (key == "page") {
      auto s = json::read_string(val);
      if (!s) {
        why = "page must be text";
        return false;
      }
      page = std::move(*s);
    } else if (key == "origin") {
      auto s = json::read_string(val);
      if (!s) {
        why = "origin must be text";
        return false;
      }
      call.origin = std::move(*s);
    }
  }
  if (page) {
    if (have_cmd) {
      why = "cmd and page exclude each other";
      return false;
    }
    return true;
  }
  if (!have_cmd) {
    why = "missing cmd";
    return false;
  }
  if (have_args && have_raw) {
    why = "args and raw exclude each other";
    return false;
  }
  return true;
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
  platform::set_binary_stdout();
  std::ios::sync_with_stdio(false);
  TaskRuntime runtime;
  const GeneratedContext context = generate_context();
  Host host{.context = context, .runtime = runtime, .ports = platform::native_ports()};
  Output out;

  std::string text;
  while (std::getline(std::cin, text)) {
    if (trim_json(text).empty()) continue;
    Call call;
    std::optional<std::string> page;
    std::string id = "null", why;
    if (!parse_line(text, call, page, id, why)) {
      malformed(out, why);
      continue;
    }
    if (page) {
      serve_page(host, out, std::move(id), std::move(*page));
      continue;
    }
    out.begin();
    call.reply = Responder([&out, id = std::move(id)](Reply r) {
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
