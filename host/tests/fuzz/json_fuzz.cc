// The JSON reader and writers: any text; the quick whole-text check accepts
// exactly what the positioned one accepts; for a text the check accepts, the sorted rewrite must succeed, be accepted in turn and rewrite
// to itself, and the streaming writer (compact or pretty) fed with the same
// value must give text that sorts to the same result.
#include "fuzz_support.h"
#include "support/json.h"
#include "support/json_check.h"
#include "support/utf8.h"

namespace {

using namespace vorn;
using fuzz::require;
using simdjson::ondemand::json_type;

// Runs f on the value of text, read as the only element of an array (the
// way values occur inside an argument object).
template <class F>
void with_value(std::string_view text, F f) {
  simdjson::ondemand::parser parser;
  simdjson::padded_string padded("[" + std::string(text) + "]");
  simdjson::ondemand::document doc;
  simdjson::ondemand::array arr;
  require(!parser.iterate(padded).get(doc) && !doc.get_array().get(arr), "a checked text parses", text);
  for (auto element : arr) {
    json::value v;
    require(!element.get(v), "a checked text has its element", text);
    f(v);
    return;
  }
  require(false, "the wrapping array holds the value", text);
}

std::string sorted(std::string_view text) {
  std::string out;
  with_value(text, [&](json::value& v) {
    auto r = json::write_sorted(v, out);
    require(r.has_value(), "a checked text rewrites", r ? "" : r.error());
  });
  return out;
}

// Feeds the value, as read, to the streaming writer.
void emit(json::value& v, json::Writer& w) {
  json_type type{};
  require(!v.type().get(type), "a checked value has a type");
  switch (type) {
    case json_type::object: {
      simdjson::ondemand::object obj;
      require(!v.get_object().get(obj), "an object reads");
      w.begin_object();
      std::string scratch;
      for (auto member : obj) {
        simdjson::ondemand::field field;
        require(!std::move(member).get(field), "a member reads");
        auto key = json::key_text(field, scratch);
        require(key.has_value(), "a key reads");
        w.key(*key);
        emit(field.value(), w);
      }
      w.end_object();
      return;
    }
    case json_type::array: {
      simdjson::ondemand::array arr;
      require(!v.get_array().get(arr), "an array reads");
      w.begin_array();
      for (auto element : arr) {
        json::value child;
        require(!element.get(child), "an element reads");
        emit(child, w);
      }
      w.end_array();
      return;
    }
    case json_type::number: {
      auto n = json::read_number(v);
      require(n.has_value(), "a checked number reads", n ? "" : n.error());
      switch (n->kind) {
        case json::Number::Kind::kSigned: w.number(n->i); break;
        case json::Number::Kind::kUnsigned: w.number(n->u); break;
        case json::Number::Kind::kDouble: w.number(n->d); break;
      }
      return;
    }
    case json_type::string: {
      std::string scratch;
      auto s = json::get_text(v, scratch);
      require(s.has_value(), "a checked string reads");
      require(utf8::is_valid(*s), "a string reads as valid UTF-8", *s);
      w.string(*s);
      return;
    }
    case json_type::boolean: {
      bool b = false;
      require(!v.get_bool().get(b), "a boolean reads");
      w.boolean(b);
      return;
    }
    case json_type::null: {
      bool is_null = false;
      require(!v.is_null().get(is_null) && is_null, "a null reads");
      w.null();
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto fault = json::check_text(text);
  require(json::well_formed(text) == !fault, "the quick check makes the positioned check's decision", text);
  if (fault) {
    require(fault->offset <= text.size(), "a fault lies inside the text");
    const std::string where = json::at_position(fault->reason, text, fault->offset);
    require(where.find(" at line ") != std::string::npos, "a fault names its position", where);
    return 0;
  }
  const std::string once = sorted(text);
  require(!json::check_text(once), "the rewrite is well-formed", once);
  require(sorted(once) == once, "the rewrite rewrites to itself", once);

  with_value(text, [&](json::value& v) {
    auto d = json::describe(v);
    require(d.has_value(), "a checked value is described");
  });

  std::string streamed;
  with_value(text, [&](json::value& v) {
    json::Writer w(streamed, size % 2 == 1);
    emit(v, w);
  });
  require(!json::check_text(streamed), "the streaming writer's text is well-formed", streamed);
  require(sorted(streamed) == once, "the streaming writer's text sorts to the rewrite", streamed);
  return 0;
}
