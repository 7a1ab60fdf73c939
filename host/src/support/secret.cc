#include "support/secret.h"

#include <cstring>
#include <utility>

namespace vorn {

void secure_zero(void* p, std::size_t n) noexcept {
  // Writes through a volatile pointer are observable behaviour, so the
  // stores survive even though the memory is freed right afterwards.
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = 0;
}

SecretString::SecretString(std::string_view bytes) : data_(new char[bytes.size() ? bytes.size() : 1]), size_(bytes.size()) {
  if (size_ != 0) std::memcpy(data_.get(), bytes.data(), size_);
}

SecretString SecretString::zeroed(std::size_t n) {
  SecretString s;
  s.data_.reset(new char[n ? n : 1]());
  s.size_ = n;
  return s;
}

SecretString::SecretString(SecretString&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void SecretString::clear() noexcept {
  if (data_) secure_zero(data_.get(), size_);
  data_.reset();
  size_ = 0;
}

}  // namespace vorn
