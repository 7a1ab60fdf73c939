#include "support/json_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::json {
namespace {

// "ok", or the fault as the page would read it.
std::string checked(std::string_view text) {
  auto fault = check_text(text);
  if (!fault) return "ok";
  std::string s = at_position(fault->reason, text, fault->offset);
  if (fault->member) s += " [in " + *fault->member + "]";
  return s;
}

std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonCheck, AcceptsExactlyOneValueWithWhiteSpaceAround) {
  for (std::string text : {"{}", " [ ] ", "\t\r\n0\n", "-0.0e+0", "1E-400", "18446744073709551616", "1.7976931348623157e308",
                           R"("\u0000\ud800\udc00\ud800x\udfff\/\b\f\n\r\t\"\\")", "\"\xF0\x9F\x98\x80\xE2\x82\xAC\xC3\xA9\"",
                           R"({"a":[true,false,null,{"b":{}}],"a":1})", "[1,22,333,0,-5,1.5,7e2,0.001]"}) {
    EXPECT_EQ(checked(text), "ok") << text;
  }
  EXPECT_EQ(checked(nested(kMaxDepth)), "ok");
}

TEST(JsonCheck, SaysWhatWasWrongAndWhere) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {" \n ", "EOF while parsing a value at line 2 column 2"},
      {R"({"sql":"SELECT 1","params":[]}})", "trailing characters at line 1 column 31"},
      {R"({"sql":"SELECT 1","params":[1]]})", "expected `,` or `}` at line 1 column 31"},
      {R"({"sql":"SELECT 1","x":tru,"params":[]})", "expected ident at line 1 column 26 [in x]"},
      {"[1,2", "EOF while parsing a list at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 7"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"[1e+]", "invalid number at line 1 column 5"},
      {"[-x]", "invalid number at line 1 column 3"},
      {"[.5]", "expected value at line 1 column 2"},
      {"[1e309]", "number out of range at line 1 column 2"},
      {"[-1.8e308]", "number out of range at line 1 column 2"},
      {"[" + std::string(309, '9') + "]", "number out of range at line 1 column 2"},
      {"[\"a\x01\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {R"(["\x"])", "invalid escape at line 1 column 4"},
      {R"(["\u12G4"])", "invalid escape at line 1 column 7"},
      {"[\"\xC0\xAF\"]", "invalid unicode code point at line 1 column 3"},
      {"[\"\xED\xA0\x80\"]", "invalid unicode code point at line 1 column 3"},
      {"[\"abc", "EOF while parsing a string at line 1 column 6"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"[nul]", "expected ident at line 1 column 5"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(checked(text), want) << text;
}

TEST(JsonCheck, NestingBeyondTheLimitFailsInTheMemberThatHoldsIt) {
  EXPECT_EQ(checked(nested(kMaxDepth + 1)), "value nested deeper than 128 levels at line 1 column 129");
  // The outermost object counts as one level: params may hold 127 more.
  const std::string ok = R"({"sql":"x","params":)" + nested(kMaxDepth - 1) + "}";
  EXPECT_EQ(checked(ok), "ok");
  const std::string deep = R"({"sql":"x","params":)" + nested(100000) + "}";
  EXPECT_EQ(checked(deep), "value nested deeper than 128 levels at line 1 column 148 [in params]");
  // A member with an escaped key is named by its decoded key.
  EXPECT_EQ(checked(R"({"p\u0061rams":[tru]})"), "expected ident at line 1 column 20 [in params]");
  // The same fault after the member is complete belongs to no member.
  EXPECT_EQ(checked(R"({"params":[1] x})"), "expected `,` or `}` at line 1 column 15");
}

// well_formed passes long runs of small integers and plain string text a word
// at a time; every change of one byte in such runs, and every kind of fault,
// must leave it deciding as check_text does.
TEST(JsonCheck, QuickCheckDecidesAsThePositionedCheck) {
  const std::string text_run = "Receipt printer \xC3\xA9 in the front shop, till 2; daily totals";
  const std::string base = R"({"printer":")" + text_run + R"(","docName":"Z\u00e9 \ud800 \\ \"q\"","bytes":[)" +
                           "0,1,22,255,10,0,7,100,9,0,0,13,200,4,56,0,1,2,3,4,5,6,7,8,9,10,11,12,4294967296,0" +
                           R"(,-1,1.5,2e3],"x":[[1,2],{"a":[0,0,0,0,0,0,0,0]}]})";
  ASSERT_TRUE(well_formed(base));
  std::vector<std::string> texts = {
      nested(kMaxDepth), nested(kMaxDepth + 1), R"({"a":1,"a":2})", R"("\ud800\udc00\udfff")", "[1e400]",
      "[1e-400]", "[" + std::string(400, '1') + "]", "[,1,2,3,4,5,6,7,8,9]", "{} x", "\"\xFF\"", "[\"\xED\xA0\x80\"]",
      "[0,1,2,3,4,5,6,7,8,9,10,11", "[0,1,2,3,4,5,6,7,8,9,10,11,]", "[0,1,2,3,4,5,6,7,8,9,10,11,]   ",
      "[0,12345678901,1234567890123456789012345,5,6,7,8,9,10,11,12]",
  };
  const char replacements[] = {',', '0', '5', ']', '}', '[', ' ', '\n', '-', '.', 'e', '"', '\\', 'u', 'x', '\x01', '\x7F', '\x80', '\xC3'};
  for (std::size_t i = 0; i < base.size(); ++i) {
    for (char c : replacements) {
      std::string t = base;
      t[i] = c;
      texts.push_back(t);
      texts.push_back(base.substr(0, i) + c + base.substr(i));
    }
    texts.push_back(base.substr(0, i) + base.substr(i + 1));
    texts.push_back(base.substr(0, i));
  }
  for (const std::string& t : texts) EXPECT_EQ(well_formed(t), !check_text(t)) << t;
}

TEST(JsonCheck, DecodesStringsWithLoneSurrogatesAsReplacement) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("a\u00e9\ud83d\ude00")", "a\xC3\xA9\xF0\x9F\x98\x80"},
      {R"("\ud800")", "\xEF\xBF\xBD"},
      {R"("\udc00x")", "\xEF\xBF\xBDx"},
      {R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {R"("\ud800\n")", "\xEF\xBF\xBD\n"},
  };
  for (const auto& [text, want] : cases) {
    std::string out;
    auto n = decode_string(text + ",rest", out);
    ASSERT_TRUE(n) << text;
    EXPECT_EQ(*n, text.size()) << text;
    EXPECT_EQ(out, want) << text;
  }
  std::string out;
  for (std::string bad : {"\"abc", R"("\q")", "\"\x01\"", "\"\xFF\"", "x"}) EXPECT_FALSE(decode_string(bad, out)) << bad;
}

}  // namespace
}  // namespace vorn::json
