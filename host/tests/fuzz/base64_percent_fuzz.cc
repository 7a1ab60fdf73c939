// Base64 and percent-decoding, and the lossy UTF-8 decoder behind them.
//
// Invariants: base64 text that decodes is the one canonical text of its
// bytes; any bytes encode and decode back; percent-decoding never grows the
// text and leaves text without "%" as it is; the header decoder and the lossy
// decoder give valid UTF-8 and keep valid UTF-8 unchanged.
#include "fuzz_support.h"
#include "savefile/file_name.h"
#include "support/base64.h"
#include "support/text.h"
#include "support/utf8.h"

namespace {

using namespace vorn;
using fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);

  if (auto bytes = base64::decode(text)) {
    require(base64::encode(*bytes) == text, "decoded base64 was the canonical text", text);
  }
  const std::string encoded = base64::encode(text);
  const auto back = base64::decode(encoded);
  require(back.has_value() && *back == text, "bytes encode and decode back", encoded);

  const std::string decoded = text::percent_decode(text);
  require(decoded.size() <= text.size(), "percent-decoding never grows the text");
  if (text.find('%') == std::string_view::npos) require(decoded == text, "text without % stays as it is");

  const std::string header = savefile::percent_decode_header(text);
  require(utf8::is_valid(header), "a decoded header is valid UTF-8", header);
  const std::string lossy = utf8::repair(text);
  require(utf8::is_valid(lossy), "lossy decoding gives valid UTF-8", lossy);
  if (utf8::is_valid(text)) require(lossy == text, "valid UTF-8 stays as it is");
  return 0;
}
