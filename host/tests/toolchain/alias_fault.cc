// A wrong-code fault of GCC 12 (Debian's native compiler and MinGW-w64's),
// kept as a program so that the build shows whether its compiler still has it.
//
// The argument reader below is the project's as it was before its results
// were built in place: each argument's result is assigned into an empty
// std::optional<std::expected<T, std::string>> from a temporary. With the
// error branch taken, the temporary's std::string is moved by the
// out-of-line string move constructor, which resets the source's pointer.
// At -O2 and above, with type-based alias analysis, GCC keeps the value it
// loaded from the same bytes as the other union member (the vector's start
// pointer) before that call and uses it for the temporary's destructor,
// judging from the call's summary that it cannot have changed: the error
// text is freed while the slot still holds it, read when the failure text
// is built and freed again. The source reads only the member that is
// active; -fno-strict-aliasing (or -fno-ipa-modref, or -fno-tree-pre)
// removes the fault.
//
// The program exits 0 when the failure text comes out whole. It is built
// twice: with the project's flags, where it must pass, and with type-based
// alias analysis turned back on, where it must fail for as long as the
// compiler has the fault (the day it passes, the flag in CMakeLists.txt may
// go).
#include <cstdio>
#include <string>

#include "db/execute_sql.h"
#include "call/args.h"

namespace vorn {

template <class... T>
std::expected<std::tuple<T...>, std::string> assign_read_args(Call& call, std::string_view command, const Arg<T>&... args) {
  static_assert(sizeof...(T) > 0);
  const std::string_view keys[] = {args.key...};
  if (call.form == BodyForm::kRaw) return std::unexpected(bytes_payload(keys[0], command));
  if (auto bad = detail::check_body(call.body, command, keys)) return std::unexpected(std::move(*bad));

  std::tuple<std::optional<json::Read<T>>...> slots;
  {
    call.body.reserve(call.body.size() + simdjson::SIMDJSON_PADDING);
    simdjson::padded_string_view text(call.body);
    simdjson::ondemand::document doc;
    simdjson::ondemand::object obj;
    auto& parser = detail::thread_parser();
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
          (void)((*key == keys[I] ? (std::get<I>(slots) = std::get<I>(std::tie(args...)).read(val), true) : false) || ...);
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
    } else if (!*slot) {
      failure = invalid_args(arg.key, command, slot->error());
    }
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (check(std::integral_constant<std::size_t, I>{}), ...);
  }(std::index_sequence_for<T...>{});
  if (failure) return std::unexpected(std::move(*failure));

  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::tuple<T...>{(std::get<I>(slots) ? std::move(**std::get<I>(slots)) : T{})...};
  }(std::index_sequence_for<T...>{});
}

}  // namespace vorn

using namespace vorn;

namespace {

std::string last_reply;

// Two instantiations of the reader in one unit, as the database commands
// have: the second keeps the string move constructor out of line.
__attribute__((noinline)) void open_command(Call& call) {
  auto args = assign_read_args(call, "db_open", Arg<std::string>{"dbName", json::read_string});
  if (!args) {
    call.reply.fail(args.error());
    return;
  }
  call.reply.ok(std::get<0>(*args));
}

__attribute__((noinline)) void execute_command(Call& call) {
  auto args = assign_read_args(call, "db_execute", Arg<std::string>{"sql", json::read_string},
                               Arg<std::vector<db::SqlValue>>{"params", db::read_params});
  if (!args) {
    call.reply.fail(args.error());
    return;
  }
  call.reply.ok(std::get<0>(*args));
}

}  // namespace

int main(int argc, char**) {
  Call call;
  call.body = R"({"sql":"SELECT 1","params":null})";
  call.reply = Responder([](Reply r) { last_reply = r.json; });
  if (argc > 1) {
    open_command(call);
  } else {
    execute_command(call);
  }
  const std::string want = R"("invalid args `params` for command `db_execute`: invalid type: unit value, expected a sequence")";
  if (last_reply != want) {
    std::fprintf(stderr, "reply %s, want %s\n", last_reply.c_str(), want.c_str());
    return 1;
  }
  return 0;
}
