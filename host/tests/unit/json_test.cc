#include "support/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "support/base64.h"
#include "support/text.h"

namespace vorn::json {
namespace {

std::string doubled(double d) {
  std::string s;
  append_double(s, d);
  return s;
}

TEST(JsonWriter, DoublesTakeTheShortestFormWithTheExponentRules) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},          {-0.0, "-0.0"},        {1.0, "1.0"},
      {1.5, "1.5"},          {0.1, "0.1"},          {100.0, "100.0"},
      {1e15, "1000000000000000.0"}, {1e16, "1e16"}, {1.5e16, "1.5e16"},
      {1e-5, "0.00001"},     {1.5e-7, "1.5e-7"},    {1e-6, "1e-6"},
      {123.456, "123.456"},  {-2.5e-300, "-2.5e-300"}, {9223372036854775808.0, "9.223372036854776e18"},
      {std::numeric_limits<double>::infinity(), "null"}, {-std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(doubled(d), want) << d;
}

TEST(JsonWriter, StringsEscapeQuotesBackslashesAndControls) {
  std::string s;
  append_string(s, std::string("a\"b\\c\b\f\n\r\t\x01\x1f\x7f/\xC3\xA9\0z", 18));
  EXPECT_EQ(s, std::string("\"a\\\"b\\\\c\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/\xC3\xA9\\u0000z\""));
}

TEST(JsonWriter, CompactAndPrettyLayouts) {
  std::string compact;
  Writer c(compact);
  c.begin_object().key("a").number(std::int64_t{1}).key("b").begin_array().boolean(true).null().end_array();
  c.key("c").begin_object().end_object().key("d").number(std::uint64_t{18446744073709551615u}).end_object();
  EXPECT_EQ(compact, R"({"a":1,"b":[true,null],"c":{},"d":18446744073709551615})");

  std::string pretty;
  Writer p(pretty, true);
  p.begin_object().key("host").string("smtp.example.com").key("port").number(std::int64_t{587});
  p.key("list").begin_array().number(1.5).end_array().key("fromName").null().end_object();
  EXPECT_EQ(pretty,
            "{\n  \"host\": \"smtp.example.com\",\n  \"port\": 587,\n  \"list\": [\n    1.5\n  ],\n"
            "  \"fromName\": null\n}");
}

// Parses text and runs f on its root value.
template <class F>
auto with_value(std::string text, F f) {
  // Scalars are read as the element of a one-element array, as they occur
  // inside argument objects.
  simdjson::ondemand::parser parser;
  simdjson::padded_string padded("[" + text + "]");
  auto doc = parser.iterate(padded);
  simdjson::ondemand::array arr = doc.get_array().value();
  value v = (*arr.begin()).value();
  return f(v);
}

TEST(JsonReader, DescribesFoundValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"5", "integer `5`"},
      {"-5", "integer `-5`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"18446744073709551616", "floating point `18446744073709552000.0`"},
      {"1.5", "floating point `1.5`"},
      {"1.0", "floating point `1.0`"},
      {"1e2", "floating point `100.0`"},
      {"1e-7", "floating point `0.0000001`"},
      {"-0", "floating point `-0.0`"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {R"("a\"b")", R"(string "a\"b")"},
      {"null", "unit value"},
      {"[1]", "sequence"},
      {"{\"a\":1}", "map"},
  };
  for (const auto& [text, want] : cases) {
    auto got = with_value(text, [](value& v) { return describe(v); });
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(*got, want) << text;
  }
  EXPECT_FALSE(with_value("1e999", [](value& v) { return describe(v); }));
}

TEST(JsonReader, TypedReadersUseTheExactReasons) {
  struct Case {
    const char* text;
    std::string (*run)(value&);
    const char* want;
  };
  auto str = [](value& v) { auto r = read_string(v); return r ? "ok:" + *r : r.error(); };
  auto u8 = [](value& v) { auto r = read_u8(v); return r ? "ok:" + std::to_string(*r) : r.error(); };
  auto u16 = [](value& v) { auto r = read_u16(v); return r ? "ok:" + std::to_string(*r) : r.error(); };
  auto bytes = [](value& v) {
    auto r = read_bytes(v);
    if (!r) return r.error();
    std::string s = "ok:";
    for (auto b : *r) s += std::to_string(b) + ",";
    return s;
  };
  auto opt = [](value& v) { auto r = read_optional_string(v); return r ? (*r ? "ok:" + **r : std::string("none")) : r.error(); };
  const Case cases[] = {
      {R"("abc")", str, "ok:abc"},
      {"5", str, "invalid type: integer `5`, expected a string"},
      {"null", str, "invalid type: unit value, expected a string"},
      {"[]", str, "invalid type: sequence, expected a string"},
      {"255", u8, "ok:255"},
      {"256", u8, "invalid value: integer `256`, expected u8"},
      {"-1", u8, "invalid value: integer `-1`, expected u8"},
      {"1.5", u8, "invalid type: floating point `1.5`, expected u8"},
      {"\"1\"", u8, "invalid type: string \"1\", expected u8"},
      {"65535", u16, "ok:65535"},
      {"70000", u16, "invalid value: integer `70000`, expected u16"},
      {"[0,255,7]", bytes, "ok:0,255,7,"},
      {"[]", bytes, "ok:"},
      {"[0,256]", bytes, "invalid value: integer `256`, expected u8"},
      {"[0,-3]", bytes, "invalid value: integer `-3`, expected u8"},
      {"[1,2.5]", bytes, "invalid type: floating point `2.5`, expected u8"},
      {"[1,\"x\"]", bytes, "invalid type: string \"x\", expected u8"},
      {"{}", bytes, "invalid type: map, expected a sequence"},
      {"null", opt, "none"},
      {"\"pw\"", opt, "ok:pw"},
      {"false", opt, "invalid type: boolean `false`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_value(c.text, c.run), c.want) << c.text;
}

// "s:{n}", "u:{n}", "d:{shortest double}" or the failure.
std::string number_of(value& v) {
  auto n = read_number(v);
  if (!n) return n.error();
  switch (n->kind) {
    case Number::Kind::kSigned: return "s:" + std::to_string(n->i);
    case Number::Kind::kUnsigned: return "u:" + std::to_string(n->u);
    case Number::Kind::kDouble: break;
  }
  std::string s = "d:";
  append_double(s, n->d);
  return s;
}

TEST(JsonReader, NumbersReadAsIntegersInRangeAndOtherwiseTheNearestDouble) {
  const std::pair<const char*, const char*> cases[] = {
      // 20 and more significant digits with a fraction or an exponent.
      {"3.14159265358979323846", "d:3.141592653589793"},
      {"9223372036854775807.0", "d:9.223372036854776e18"},
      {"1000000000000000000.0", "d:1e18"},
      {"922337203685477580.7", "d:9.223372036854776e17"},
      {"92233720368547758070e-1", "d:9.223372036854776e18"},
      {"0.30000000000000000000000000001", "d:0.3"},
      {"-0.0", "d:-0.0"},
      {"1e-400", "d:0.0"},
      {"9223372036854775807", "s:9223372036854775807"},
      {"-9223372036854775808", "s:-9223372036854775808"},
      {"9223372036854775808", "u:9223372036854775808"},
      {"18446744073709551615", "u:18446744073709551615"},
      {"18446744073709551616", "d:1.8446744073709552e19"},
      {"-9223372036854775809", "d:-9.223372036854776e18"},
      {"1E2", "d:100.0"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(with_value(text, number_of), want) << text;
}

// Random decimal texts of 1 to 40 digits with a fraction and an exponent
// read as the double that strtod gives, bit for bit.
TEST(JsonReader, DoublesAgreeWithStrtod) {
  std::mt19937_64 rng(20261213);
  auto digit = [&](char lo) { return static_cast<char>(lo + rng() % static_cast<unsigned>('9' - lo + 1)); };
  int compared = 0;
  for (int round = 0; round < 20000; ++round) {
    const int digits = 1 + static_cast<int>(rng() % 40);
    const int int_digits = 1 + static_cast<int>(rng() % static_cast<unsigned>(digits));
    std::string text = rng() % 2 ? "-" : "";
    text += int_digits == 1 ? digit('0') : digit('1');
    for (int i = 1; i < int_digits; ++i) text += digit('0');
    const bool fraction = digits > int_digits || rng() % 2;
    if (fraction) {
      text += '.';
      for (int i = int_digits; i < std::max(digits, int_digits + 1); ++i) text += digit('0');
    }
    if (!fraction || rng() % 3) text += (rng() % 2 ? "e" : "E") + std::to_string(static_cast<int>(rng() % 700) - 350);
    const double want = std::strtod(text.c_str(), nullptr);
    const std::string got = with_value(text, [](value& v) {
      auto n = read_number(v);
      if (!n) return n.error();
      if (n->kind != Number::Kind::kDouble) return std::string("not a double");
      std::uint64_t bits;
      std::memcpy(&bits, &n->d, sizeof bits);
      return std::to_string(bits);
    });
    if (std::isinf(want)) {
      EXPECT_EQ(got, "number out of range") << text;
      continue;
    }
    std::uint64_t want_bits;
    std::memcpy(&want_bits, &want, sizeof want_bits);
    ASSERT_EQ(got, std::to_string(want_bits)) << text;
    ++compared;
  }
  EXPECT_GT(compared, 15000);
}

TEST(JsonReader, SortedRewriteOrdersKeysAndKeepsTheLaterDuplicate) {
  auto sorted = [](value& v) {
    std::string out;
    auto r = write_sorted(v, out);
    return r ? out : "error:" + r.error();
  };
  EXPECT_EQ(with_value(R"({"b":1,"a":{"z":[1,2.0,{"y":null,"x":"\u00e9"}],"c":true}})", sorted),
            "{\"a\":{\"c\":true,\"z\":[1,2.0,{\"x\":\"\xC3\xA9\",\"y\":null}]},\"b\":1}");
  EXPECT_EQ(with_value(R"({"k":1,"j":0,"k":2})", sorted), R"({"j":0,"k":2})");
  EXPECT_EQ(with_value("[1e16,18446744073709551616,-0]", sorted), "[1e16,1.8446744073709552e19,-0.0]");
  // Escaped halves of surrogate pairs, in keys and values, read as U+FFFD.
  EXPECT_EQ(with_value(R"({"\udc00k":"\ud800","b":"\ud83d\ude00"})", sorted),
            "{\"b\":\"\xF0\x9F\x98\x80\",\"\xEF\xBF\xBDk\":\"\xEF\xBF\xBD\"}");
  // The rewrite stops at the nesting limit on its own.
  const std::string deep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  EXPECT_EQ(with_value(deep, sorted), "error:" + too_deep());
}

TEST(Text, TrimCountAndControls) {
  EXPECT_EQ(text::trim("\xE3\x80\x80 \t a b\xC2\xA0\n"), "a b");
  EXPECT_EQ(text::trim("\xC2\xA0"), "");
  EXPECT_EQ(text::code_points("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
  EXPECT_TRUE(text::is_control(0x7F));
  EXPECT_TRUE(text::is_control(0x9F));
  EXPECT_FALSE(text::is_control(0xA0));
}

TEST(Base64, RoundTripsAndRefusesBadText) {
  for (const std::string& s : std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x10", 3)}) {
    auto d = base64::decode(base64::encode(s));
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, s);
  }
  EXPECT_EQ(base64::encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64::encode("fo"), "Zm8=");
  // Padding leaves bits over that must be zero: one text per byte string.
  EXPECT_EQ(base64::decode("Zm4="), "fn");
  EXPECT_EQ(base64::decode("Zg=="), "f");
  for (const char* bad : {"Zm6=", "Zm7=", "Zh==", "Zv==", "Zm9", "Zm=v", "Z===", "===="}) EXPECT_FALSE(base64::decode(bad)) << bad;
  EXPECT_FALSE(base64::decode("Zm9v!mFy"));
}

}  // namespace
}  // namespace vorn::json
