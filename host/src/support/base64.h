// Base64 of RFC 4648, standard alphabet with "=" padding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::base64 {

std::string encode(std::string_view bytes);
// None when the text is not canonical padded base64 (white space not allowed).
std::optional<std::string> decode(std::string_view text);

}  // namespace vorn::base64
