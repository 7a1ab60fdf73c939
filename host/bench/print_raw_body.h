// The argument text of a print_raw call holding 4,194,304 random bytes
// (about 15 MB of JSON), and the baseline every decoder of it is measured
// against: a bare simdjson walk that touches each member and number once.
#pragma once

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdint>
#include <random>
#include <string>

namespace vorn::bench {

inline constexpr std::size_t kPrintRawBytes = 4194304;

// Built once; capacity leaves room for the parser's padding.
inline const std::string& print_raw_body() {
  static const std::string body = [] {
    std::mt19937 rng(42);
    std::string s = R"({"printer":"Receipt printer","docName":"Receipt 000123","bytes":[)";
    for (std::size_t i = 0; i < kPrintRawBytes; ++i) {
      if (i) s.push_back(',');
      s += std::to_string(rng() & 0xFF);
    }
    s += "]}";
    s.reserve(s.size() + simdjson::SIMDJSON_PADDING);
    return s;
  }();
  return body;
}

inline void BM_BareParse(benchmark::State& state) {
  const std::string& body = print_raw_body();
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    auto doc = parser.iterate(simdjson::padded_string_view(body));
    std::uint64_t sum = 0;
    for (auto field : doc.get_object()) {
      std::string_view key = field.unescaped_key();
      if (key == "bytes") {
        for (auto v : field.value().get_array()) sum += std::uint64_t(v.get_uint64());
      } else {
        std::string_view s = field.value().get_string();
        sum += s.size();
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}

}  // namespace vorn::bench
