#include "site/page_protocol.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <stdexcept>

#include "support/text.h"
#include "support/utf8.h"

namespace vorn::site {

namespace {

constexpr std::string_view kNotFound = "asset not found: ";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(s[i]) != ascii_lower(prefix[i])) return false;
  }
  return true;
}

// ---- policy directives

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<Directive> read_policy(std::string_view configured) {
  // Trimming reads code points, so it needs well-formed text.
  const std::string policy = utf8::repair(configured);
  std::vector<Directive> directives;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string::npos) end = policy.size();
    std::string_view piece = text::trim(std::string_view(policy).substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    Directive d;
    std::size_t word = 0;
    bool first = true;
    while (word <= piece.size()) {
      std::size_t space = piece.find(' ', word);
      if (space == std::string_view::npos) space = piece.size();
      std::string w(piece.substr(word, space - word));
      if (first) {
        d.name = std::move(w);
        first = false;
      } else {
        d.sources.push_back(std::move(w));
      }
      word = space + 1;
    }
    // A later directive of the same name replaces an earlier one in its place.
    auto same = std::find_if(directives.begin(), directives.end(), [&](const Directive& x) { return x.name == d.name; });
    if (same != directives.end()) {
      *same = std::move(d);
    } else {
      directives.push_back(std::move(d));
    }
  }
  return directives;
}

Directive& directive(std::vector<Directive>& directives, std::string_view name) {
  for (auto& d : directives) {
    if (d.name == name) return d;
  }
  directives.push_back(Directive{std::string(name), {}});
  return directives.back();
}

// Replaces each occurrence of the placeholder with a fresh nonce.
std::string replace_placeholder(const std::string& text, std::string_view placeholder,
                                platform::RandomSource& random, std::vector<std::string>& nonces) {
  std::size_t at = text.find(placeholder);
  if (at == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (at != std::string::npos) {
    out.append(text, from, at - from);
    auto bits = random.next_u64();
    // Caught where the answer is made, which answers with the text.
    if (!bits) throw std::runtime_error(bits.error());
    std::array<char, 20> digits;
    auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), *bits);
    (void)ec;  // 20 digits hold every 64-bit value
    nonces.emplace_back(digits.data(), end);
    out.append(nonces.back());
    from = at + placeholder.size();
    at = text.find(placeholder, from);
  }
  out.append(text, from);
  return out;
}

void complete_directive(std::vector<Directive>& directives, std::string_view name,
                        const std::vector<std::string>& nonces, const std::vector<std::string_view>& entries) {
  if (nonces.empty() && entries.empty()) return;
  Directive& d = directive(directives, name);
  if (std::find(d.sources.begin(), d.sources.end(), "'self'") == d.sources.end()) d.sources.emplace_back("'self'");
  for (const auto& n : nonces) d.sources.push_back("'nonce-" + n + "'");
  for (auto e : entries) d.sources.emplace_back(e);
}

std::string write_policy(const std::vector<Directive>& directives) {
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    out += ' ';
    for (std::size_t i = 0; i < d.sources.size(); ++i) {
      if (i) out += ' ';
      out += d.sources[i];
    }
  }
  return out;
}

// ---- content sniffing

bool at(std::string_view body, std::size_t offset, std::string_view bytes) {
  return body.size() >= offset + bytes.size() && body.substr(offset, bytes.size()) == bytes;
}

// A pattern whose bytes marked '?' in the mask may be anything.
bool masked(std::string_view body, std::string_view pattern, std::string_view mask) {
  if (body.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (mask[i] != '?' && body[i] != pattern[i]) return false;
  }
  return true;
}

bool is_html(std::string_view body) {
  static constexpr std::string_view kSignatures[] = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A",             "<STYLE", "<TITLE", "<B",     "<BODY",   "<BR", "<P",   "<!--"};
  std::size_t i = 0;
  while (i < body.size() && (body[i] == '\t' || body[i] == '\n' || body[i] == '\f' || body[i] == '\r' || body[i] == ' '))
    ++i;
  std::string_view rest = body.substr(i);
  for (auto sig : kSignatures) {
    if (rest.size() > sig.size() && starts_with_ignoring_case(rest, sig) &&
        (rest[sig.size()] == ' ' || rest[sig.size()] == '>'))
      return true;
  }
  return false;
}

bool is_xml(std::string_view body) {
  std::size_t i = 0;
  while (i < body.size() && (body[i] == '\t' || body[i] == '\n' || body[i] == '\f' || body[i] == '\r' || body[i] == ' '))
    ++i;
  return at(body, i, "<?xml");
}

std::uint32_t big_endian32(std::string_view b, std::size_t i) {
  return (std::uint32_t(static_cast<unsigned char>(b[i])) << 24) |
         (std::uint32_t(static_cast<unsigned char>(b[i + 1])) << 16) |
         (std::uint32_t(static_cast<unsigned char>(b[i + 2])) << 8) | std::uint32_t(static_cast<unsigned char>(b[i + 3]));
}

// An ISO media file whose "ftyp" box names an "mp4" brand.
bool is_mp4(std::string_view b) {
  if (b.size() < 12) return false;
  std::uint32_t box = big_endian32(b, 0);
  if (box < 12 || b.size() < box || box % 4 != 0) return false;
  if (b.substr(4, 4) != "ftyp") return false;
  if (b.substr(8, 3) == "mp4") return true;
  for (std::size_t i = 16; i + 3 <= box; i += 4) {
    if (b.substr(i, 3) == "mp4") return true;
  }
  return false;
}

struct Signature {
  std::string_view pattern;
  std::string_view mask;  // same length; '?' marks a byte that may be anything
  std::string_view type;
};

using namespace std::string_view_literals;

constexpr Signature kSignatures[] = {
    {"%PDF-", "xxxxx", "application/pdf"},
    {"%!PS-Adobe-", "xxxxxxxxxxx", "application/postscript"},
    {"\xFE\xFF", "xx", "text/plain"},
    {"\xFF\xFE", "xx", "text/plain"},
    {"\xEF\xBB\xBF", "xxx", "text/plain"},
    {"GIF87a", "xxxxxx", "image/gif"},
    {"GIF89a", "xxxxxx", "image/gif"},
    {"\x89PNG\r\n\x1A\n", "xxxxxxxx", "image/png"},
    {"\xFF\xD8\xFF", "xxx", "image/jpeg"},
    {"BM", "xx", "image/bmp"},
    {"RIFF....WEBPVP", "xxxx????xxxxxx", "image/webp"},
    {"\0\0\1\0"sv, "xxxx", "image/x-icon"},
    {"\0\0\2\0"sv, "xxxx", "image/x-icon"},
    {"FORM....AIFF", "xxxx????xxxx", "audio/aiff"},
    {"ID3", "xxx", "audio/mpeg"},
    {"OggS\0"sv, "xxxxx", "application/ogg"},
    {"MThd\0\0\0\6"sv, "xxxxxxxx", "audio/midi"},
    {"RIFF....AVI ", "xxxx????xxxx", "video/avi"},
    {"RIFF....WAVE", "xxxx????xxxx", "audio/wave"},
    {"\x1A\x45\xDF\xA3", "xxxx", "video/webm"},
    {"\0asm\1\0\0\0"sv, "xxxxxxxx", "application/wasm"},
    {"\0\1\0\0"sv, "xxxx", "font/ttf"},
    {"OTTO", "xxxx", "font/otf"},
    {"ttcf", "xxxx", "font/collection"},
    {"wOFF", "xxxx", "font/woff"},
    {"wOF2", "xxxx", "font/woff2"},
    {"\x1F\x8B\x08", "xxx", "application/x-gzip"},
    {"PK\3\4", "xxxx", "application/zip"},
    {"Rar!\x1A\x07\0"sv, "xxxxxxx", "application/x-rar-compressed"},
    {"Rar!\x1A\x07\1\0"sv, "xxxxxxxx", "application/x-rar-compressed"},
};

PageAnswer failure(std::string_view page_origin, std::string text) {
  return PageAnswer{500,
                    {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", std::string(page_origin)}},
                    std::move(text)};
}

}  // namespace

std::string asset_not_found(std::string_view name) { return std::string(kNotFound) + std::string(name); }

std::string_view request_path(std::string_view address, std::string_view page_origin) {
  address = address.substr(0, address.find_first_of("?#"));
  if (!address.starts_with(page_origin)) return {};
  return address.substr(page_origin.size());
}

std::string request_name(std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string name = utf8::repair(text::percent_decode(path));
  if (name.empty()) return "index.html";
  if (name.front() == '/') name.erase(0, 1);
  return name;
}

std::string key_of(std::string_view name) {
  std::string key;
  key.reserve(name.size() + 1);
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view segment = name.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key.push_back('/');
      key.append(segment);
    }
    start = end + 1;
  }
  if (key.empty()) key.push_back('/');
  return key;
}

std::optional<std::string_view> sniff(std::string_view body) {
  if (is_html(body)) return "text/html";
  if (is_xml(body)) return "text/xml";
  for (const auto& s : kSignatures) {
    if (masked(body, s.pattern, s.mask)) return s.type;
  }
  if (is_mp4(body)) return "video/mp4";
  if (body.size() > 261 && at(body, 257, "ustar")) return "application/x-tar";
  return std::nullopt;
}

std::string_view content_type(std::string_view name, std::string_view body) {
  std::size_t dot = name.rfind('.');
  std::string ext(dot == std::string_view::npos ? name : name.substr(dot + 1));
  for (char& c : ext) c = ascii_lower(c);

  struct ByExtension {
    std::string_view ext, type;
  };
  static constexpr ByExtension kDeciding[] = {
      {"css", "text/css"},        {"less", "text/css"},     {"sass", "text/css"},
      {"styl", "text/css"},       {"csv", "text/csv"},      {"html", "text/html"},
      {"js", "text/javascript"},  {"mjs", "text/javascript"}, {"json", "application/json"},
      {"jsonld", "application/ld+json"}, {"svg", "image/svg+xml"}, {"txt", "text/plain"},
  };
  for (const auto& e : kDeciding) {
    if (ext == e.ext) return e.type;
  }
  if (auto sniffed = sniff(body); sniffed && *sniffed != "text/plain") return *sniffed;
  static constexpr ByExtension kFallback[] = {
      {"bin", "application/octet-stream"},
      {"ico", "image/vnd.microsoft.icon"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
  };
  for (const auto& e : kFallback) {
    if (ext == e.ext) return e.type;
  }
  return "text/html";
}

EditedDocument edit_document(std::string text, std::string_view policy, std::span<const DigestEntry> script_digests,
                             std::span<const DigestEntry> inline_digests, platform::RandomSource& random) {
  std::vector<Directive> directives = read_policy(policy);
  std::vector<std::string_view> scripts, styles;
  for (auto list : {script_digests, inline_digests}) {
    for (const auto& e : list) (e.kind == DigestKind::kScript ? scripts : styles).push_back(e.text);
  }
  std::vector<std::string> script_nonces, style_nonces;
  text = replace_placeholder(text, kScriptNoncePlaceholder, random, script_nonces);
  text = replace_placeholder(text, kStyleNoncePlaceholder, random, style_nonces);
  complete_directive(directives, "script-src", script_nonces, scripts);
  complete_directive(directives, "style-src", style_nonces, styles);
  return EditedDocument{std::move(text), write_policy(directives)};
}

PageAnswer answer_page_request(const SiteTable& site, std::string_view policy, std::string_view page_origin,
                               platform::RandomSource& random, std::string_view address) {
  try {
    std::string name = request_name(request_path(address, page_origin));
    const std::string candidates[] = {key_of(name), key_of(name + ".html"), key_of(name + "/index.html"),
                                      key_of("index.html")};
    for (const auto& key : candidates) {
      std::optional<std::string> bytes = read_file(site, key);
      if (!bytes) continue;
      PageAnswer answer{200, {{"Access-Control-Allow-Origin", std::string(page_origin)}}, {}};
      std::string csp;
      if (key.ends_with(".html")) {
        EditedDocument doc = edit_document(utf8::repair(*bytes), policy, site.script_digests,
                                           site.inline_digests_of(key), random);
        answer.body = std::move(doc.body);
        csp = std::move(doc.policy);
      } else {
        answer.body = std::move(*bytes);
      }
      answer.headers.emplace_back("Content-Type", std::string(content_type(name, answer.body)));
      if (key.ends_with(".html")) answer.headers.emplace_back("Content-Security-Policy", std::move(csp));
      return answer;
    }
    return failure(page_origin, asset_not_found(name));
  } catch (const std::exception& e) {
    return failure(page_origin, e.what());
  } catch (...) {
    return failure(page_origin, "page request failed");
  }
}

}  // namespace vorn::site
