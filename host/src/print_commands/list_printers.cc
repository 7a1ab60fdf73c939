#include "print_commands/list_printers.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>

#include "support/json.h"
#include "support/utf8.h"

namespace vorn::print {

std::string printer_sort_key(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  icu::StringByteSink<std::string> sink(&key);
  UErrorCode status = U_ZERO_ERROR;
  // "" is ICU's root locale: the default mapping, no language's special rules
  // (a Turkish İ becomes i + combining dot, not a dotless i).
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())), sink,
                            nullptr, status);
  // Only reachable on invalid input or exhausted memory: order by the name itself.
  if (U_FAILURE(status)) return std::string(name);
  return key;
}

std::vector<std::string> sort_printer_names(std::vector<std::optional<std::string>> names) {
  std::vector<std::pair<std::string, std::string>> keyed;  // key, name
  keyed.reserve(names.size());
  for (auto& name : names) {
    if (!name) continue;
    std::string utf8 = utf8::repaired(std::move(*name));
    std::string key = printer_sort_key(utf8);
    keyed.emplace_back(std::move(key), std::move(utf8));
  }
  // std::string compares its chars as unsigned bytes, a prefix first.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  // Byte-equal names have equal keys, so a repeat can only sit in the run of
  // its own key; it goes even when a name differing in case stands between
  // the two (HP, hp, HP lists HP and hp once each).
  std::vector<std::string> out;
  out.reserve(keyed.size());
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    if (i == 0 || keyed[i].first != keyed[i - 1].first) run_start = out.size();
    auto& name = keyed[i].second;
    if (std::find(out.begin() + static_cast<std::ptrdiff_t>(run_start), out.end(), name) == out.end()) {
      out.push_back(std::move(name));
    }
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> enum_printer_names(const platform::PrinterList& printers) {
  auto names = printers.printer_names();
  if (!names) return std::unexpected("Could not list the printers (Windows error " + std::to_string(names.error()) + ")");
  return sort_printer_names(std::move(*names));
}

void print_list_printers(TaskRuntime& runtime, const platform::PrinterList& printers, Call& call) {
  runtime.run_blocking([&printers] { return enum_printer_names(printers); },
                       [reply = std::move(call.reply)](auto result) mutable {
                         if (!result) {
                           reply.fail("printer list task failed: " + result.error());
                           return;
                         }
                         if (!*result) {
                           reply.fail(result->error());
                           return;
                         }
                         std::string out;
                         json::Writer w(out);
                         w.begin_array();
                         for (const auto& name : **result) w.string(name);
                         w.end_array();
                         reply.ok(std::move(out));
                       });
}

}  // namespace vorn::print
