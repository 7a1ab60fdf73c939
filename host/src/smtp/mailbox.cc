#include "smtp/mailbox.h"

#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include <string>
#include <vector>

#include "support/text.h"
#include "support/utf8.h"

namespace vorn::smtp {

namespace {

constexpr std::size_t kMaxLocalBytes = 64;
constexpr std::size_t kMaxDomainBytes = 254;
constexpr std::size_t kMaxLabelBytes = 63;

// Letter or digit of any script: the Alphabetic property or a numeric
// general category.
bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  const auto u = static_cast<UChar32>(c);
  return u_isUAlphabetic(u) || (U_GET_GC_MASK(u) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

bool is_atom_special(char32_t c) {
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '/': case '=': case '?': case '^': case '_': case '`': case '{': case '|': case '}': case '~':
      return true;
    default:
      return false;
  }
}

// Every non-ASCII character counts: the ones the address refuses outright
// (white space and C1 controls) are weeded out before the parts are read.
bool is_atom_char(char32_t c) { return c >= 0x80 || is_alphanumeric(c) || is_atom_special(c); }

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool is_dot_atom(std::string_view s) {
  for (std::string_view atom : split(s, '.')) {
    if (atom.empty() || !text::for_each_code_point(atom, is_atom_char)) return false;
  }
  return true;
}

bool is_quoted_string(std::string_view s) {
  if (s.size() < 3 || s.front() != '"' || s.back() != '"') return false;
  const std::string_view inner = s.substr(1, s.size() - 2);
  for (std::size_t i = 0; i < inner.size();) {
    const auto b = static_cast<unsigned char>(inner[i]);
    if (b == '\\') {
      // A quoted pair: a backslash and one visible ASCII character.
      if (i + 1 >= inner.size()) return false;
      const auto next = static_cast<unsigned char>(inner[i + 1]);
      if (next < 0x21 || next > 0x7E) return false;
      i += 2;
      continue;
    }
    if (b == '"') return false;
    if (b >= 0x80 || b == ' ' || b == '\t' || (b >= 0x21 && b <= 0x7E)) {
      utf8::decode(inner, i);
      continue;
    }
    return false;
  }
  return true;
}

bool is_local_part(std::string_view s) {
  if (s.empty() || s.size() > kMaxLocalBytes) return false;
  return s.front() == '"' ? is_quoted_string(s) : is_dot_atom(s);
}

bool is_label(std::string_view label) {
  if (label.empty() || label.size() > kMaxLabelBytes) return false;
  std::vector<char32_t> cps;
  text::for_each_code_point(label, [&](char32_t c) {
    cps.push_back(c);
    return true;
  });
  if (!is_alphanumeric(cps.front()) || !is_alphanumeric(cps.back())) return false;
  for (std::size_t i = 1; i + 1 < cps.size(); ++i) {
    if (!is_atom_char(cps[i])) return false;
  }
  return true;
}

bool is_host_name(std::string_view s) {
  if (s.size() > kMaxDomainBytes) return false;
  for (std::string_view label : split(s, '.')) {
    if (!is_label(label)) return false;
  }
  return true;
}

bool is_address_literal(std::string_view s) {
  if (s.size() < 2 || s.size() > kMaxDomainBytes || s.front() != '[' || s.back() != ']') return false;
  return text::for_each_code_point(s.substr(1, s.size() - 2), [](char32_t c) {
    return c >= 0x80 || (c >= 0x21 && c <= 0x7E && c != '[' && c != '\\' && c != ']');
  });
}

bool is_ipv4(std::string_view s) {
  const auto parts = split(s, '.');
  if (parts.size() != 4) return false;
  for (std::string_view p : parts) {
    if (p.empty() || p.size() > 3 || (p.size() > 1 && p.front() == '0')) return false;
    unsigned value = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return false;
  }
  return true;
}

bool is_hex_group(std::string_view g) {
  if (g.empty() || g.size() > 4) return false;
  for (char c : g) {
    if (!((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'))) return false;
  }
  return true;
}

// The textual IPv6 forms: eight groups of up to four hex digits, "::" once
// for one or more zero groups, and a dotted IPv4 address as the last two
// groups. No zone index.
bool is_ipv6(std::string_view s) {
  const std::size_t gap = s.find("::");
  if (gap != std::string_view::npos && s.find("::", gap + 1) != std::string_view::npos) return false;

  // Counts the groups of one side of the gap; the IPv4 tail only at the end.
  auto count = [](std::string_view side, bool last) -> int {
    if (side.empty()) return 0;
    const auto groups = split(side, ':');
    int n = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (last && i + 1 == groups.size() && groups[i].find('.') != std::string_view::npos) {
        if (!is_ipv4(groups[i])) return -1;
        n += 2;
      } else if (is_hex_group(groups[i])) {
        n += 1;
      } else {
        return -1;
      }
    }
    return n;
  };

  if (gap == std::string_view::npos) return count(s, true) == 8;
  const int head = count(s.substr(0, gap), false);
  const int tail = count(s.substr(gap + 2), true);
  return head >= 0 && tail >= 0 && head + tail <= 7;
}

bool is_ip_address(std::string_view s) {
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  return is_ipv4(s) || is_ipv6(s);
}

bool is_plain_domain(std::string_view s) { return is_host_name(s) || is_address_literal(s) || is_ip_address(s); }

const UIDNA* uts46() {
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* p = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
    return U_SUCCESS(status) ? p : nullptr;
  }();
  return idna;
}

// The IDNA (UTS 46) ASCII form of a domain, or none. ICU reports success
// for names it finds invalid and flags them only in the info's error bits.
std::optional<std::string> idna_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > 0x7FFFFFF) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                             static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status) || info.errors != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::nullopt;
}

bool is_domain(std::string_view s) {
  if (is_plain_domain(s)) return true;
  auto ascii = idna_to_ascii(s);
  return ascii && is_plain_domain(*ascii);
}

}  // namespace

bool is_valid_address(std::string_view address) {
  if (!utf8::is_valid(address)) return false;
  const bool clean = text::for_each_code_point(address, [](char32_t c) {
    return !(c > 0x7F && (text::is_white_space(c) || text::is_control(c)));
  });
  if (!clean) return false;
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) return false;
  return is_local_part(address.substr(0, at)) && is_domain(address.substr(at + 1));
}

std::string invalid_address(std::string_view trimmed_address) {
  // Appended piece by piece: GCC 12 at -O3 reports a false overlap (-Wrestrict)
  // for a string literal added to a temporary string.
  std::string text = "'";
  text.append(trimmed_address).append("' is not a valid e-mail address");
  return text;
}

std::expected<Mailbox, std::string> build_mailbox(const std::optional<std::string>& from_name, std::string_view from_address) {
  if (!utf8::is_valid(from_address)) return std::unexpected(invalid_address(utf8::repair(from_address)));
  const std::string_view address = text::trim(from_address);
  if (!is_valid_address(address)) return std::unexpected(invalid_address(address));
  Mailbox mailbox{std::nullopt, std::string(address)};
  if (from_name && utf8::is_valid(*from_name)) {
    const std::string_view name = text::trim(*from_name);
    if (!name.empty()) mailbox.name = std::string(name);
  }
  return mailbox;
}

}  // namespace vorn::smtp
