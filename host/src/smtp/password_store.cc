#include "smtp/password_store.h"

#include "call/configuration.h"
#include "support/text.h"
#include "support/utf8.h"

namespace vorn::smtp {

namespace {

std::size_t utf16_units(std::string_view utf8) {
  std::size_t n = 0;
  text::for_each_code_point(utf8, [&](char32_t c) {
    n += c >= 0x10000 ? 2 : 1;
    return true;
  });
  return n;
}

// Decodes the UTF-16LE units of bytes, calling f for each code point; false
// on an unpaired surrogate.
template <class F>
bool for_each_utf16(std::string_view bytes, F&& f) {
  auto unit = [&](std::size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const char16_t u = unit(i);
    if (u >= 0xDC00 && u <= 0xDFFF) return false;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return false;
      const char16_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      f(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
      continue;
    }
    f(static_cast<char32_t>(u));
  }
  return true;
}

std::string save_failed(std::string_view cause) { return "could not save the password securely: " + std::string(cause); }

}  // namespace

platform::CredentialName smtp_password_name() { return {kIdentifier, kPasswordAccount}; }

SecretString encode_utf16le(std::string_view utf8) {
  SecretString out = SecretString::zeroed(utf16_units(utf8) * 2);
  char* p = out.data();
  auto put_unit = [&](char32_t u) {
    *p++ = static_cast<char>(u & 0xFF);
    *p++ = static_cast<char>(u >> 8);
  };
  text::for_each_code_point(utf8, [&](char32_t c) {
    if (c >= 0x10000) {
      put_unit(0xD800 + ((c - 0x10000) >> 10));
      put_unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put_unit(c);
    }
    return true;
  });
  return out;
}

std::optional<SecretString> decode_utf16le(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::size_t length = 0;
  if (!for_each_utf16(bytes, [&](char32_t c) { length += utf8::encoded_length(c); })) return std::nullopt;
  SecretString out = SecretString::zeroed(length);
  char* p = out.data();
  for_each_utf16(bytes, [&](char32_t c) { p = utf8::encode(p, c); });
  return out;
}

std::optional<SecretString> load_smtp_password(platform::CredentialStore& store) {
  auto blob = store.read(smtp_password_name());
  if (!blob) return std::nullopt;
  return decode_utf16le(blob->view());
}

std::expected<void, std::string> store_smtp_password(platform::CredentialStore& store, std::string_view password) {
  // The text arrives from the JSON reader, which admits only valid UTF-8.
  if (!utf8::is_valid(password)) return std::unexpected(save_failed("the password is not valid UTF-8"));
  // The platform limit is checked here, before the store sees the secret:
  // not every store enforces it, and the entry must stay portable.
  if (utf16_units(password) * 2 > kPasswordBlobLimit) {
    return std::unexpected(save_failed("Attribute 'password encoded as UTF-16' is longer than platform limit of " +
                                       std::to_string(kPasswordBlobLimit) + " chars"));
  }
  const SecretString blob = encode_utf16le(password);
  auto written = store.write(smtp_password_name(), blob.view());
  if (!written) return std::unexpected(save_failed(platform::credential_cause(written.error())));
  return {};
}

void delete_smtp_password(platform::CredentialStore& store) { (void)store.remove(smtp_password_name()); }

std::string open_store_failed(std::string_view cause) { return "could not open the credential store: " + std::string(cause); }

}  // namespace vorn::smtp
