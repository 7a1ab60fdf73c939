// Reading a call's arguments: each argument's camelCase key looked up in the
// body's object and decoded by its typed reader, in the command table's order.
// The first argument that fails decides the failure text:
//   invalid args `{key}` for command `{name}`: {reason}
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <simdjson.h>

#include "call/call.h"
#include "support/json.h"

namespace vorn {

template <class T>
struct Arg {
  std::string_view key;
  json::Read<T> (*read)(json::value&);
  // An optional argument may be absent; it then reads as T{} (T is an
  // std::optional, and its reader maps null to none).
  bool optional = false;
};

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key(std::string_view key, std::string_view command);
std::string bytes_payload(std::string_view key, std::string_view command);

namespace detail {
simdjson::ondemand::parser& thread_parser();

// One argument's reading, built where it is kept: the reader's result
// initialises the member directly, so no temporary of it is made, moved from
// and destroyed.
template <class T>
struct Slot {
  template <class F>
  explicit Slot(F&& read) : result(read()) {}
  json::Read<T> result;
};
// The failure for a body that is not exactly one well-formed JSON value (or
// nests deeper than json::kMaxDepth): it falls on the argument whose member
// holds the fault, or else on the first argument.
std::optional<std::string> check_body(std::string_view body, std::string_view command,
                                      std::span<const std::string_view> keys);
}  // namespace detail

// Reads the arguments of a JSON-form call in one pass over its body, after
// the whole body has been checked: a malformed body runs nothing. Members
// that no argument reads are skipped; of a key given twice the later value
// counts. A body that is well-formed but no object holds none of the keys. A
// raw-form call fails on its first argument.
template <class... T>
std::expected<std::tuple<T...>, std::string> read_args(Call& call, std::string_view command, const Arg<T>&... args) {
  static_assert(sizeof...(T) > 0);
  const std::string_view keys[] = {args.key...};
  if (call.form == BodyForm::kRaw) return std::unexpected(bytes_payload(keys[0], command));
  if (auto bad = detail::check_body(call.body, command, keys)) return std::unexpected(std::move(*bad));

  std::tuple<std::optional<detail::Slot<T>>...> slots;
  {
    // simdjson reads up to SIMDJSON_PADDING bytes past the end.
    call.body.reserve(call.body.size() + simdjson::SIMDJSON_PADDING);
    simdjson::padded_string_view text(call.body);
    simdjson::ondemand::document doc;
    simdjson::ondemand::object obj;
    auto& parser = detail::thread_parser();
    // The checked text meets no syntax fault here; a failure of the parser
    // itself (out of memory) falls on the first argument.
    auto broken = [&](simdjson::error_code e) { return std::unexpected(invalid_args(keys[0], command, json::parse_error(e))); };
    if (auto e = parser.iterate(text).get(doc)) return broken(e);
    if (doc.get_object().get(obj) == simdjson::SUCCESS) {
      std::string scratch;
      for (auto member : obj) {
        simdjson::ondemand::field field;
        if (auto e = std::move(member).get(field)) return broken(e);
        auto key = json::key_text(field, scratch);
        if (!key) return std::unexpected(invalid_args(keys[0], command, key.error()));
        json::value& val = field.value();
        [&]<std::size_t... I>(std::index_sequence<I...>) {
          (void)((*key == keys[I] ? (std::get<I>(slots).emplace([&] { return std::get<I>(std::tie(args...)).read(val); }), true)
                                  : false) ||
                 ...);
        }(std::index_sequence_for<T...>{});
      }
    }
  }

  std::optional<std::string> failure;
  auto check = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    if (failure) return;
    auto& slot = std::get<I>(slots);
    const auto& arg = std::get<I>(std::tie(args...));
    if (!slot) {
      if (!arg.optional) failure = missing_key(arg.key, command);
    } else if (!slot->result) {
      failure = invalid_args(arg.key, command, slot->result.error());
    }
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (check(std::integral_constant<std::size_t, I>{}), ...);
  }(std::index_sequence_for<T...>{});
  if (failure) return std::unexpected(std::move(*failure));

  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::tuple<T...>{(std::get<I>(slots) ? std::move(*std::get<I>(slots)->result) : T{})...};
  }(std::index_sequence_for<T...>{});
}

}  // namespace vorn
