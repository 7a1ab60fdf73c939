// A secret held in memory: move-only, and its bytes are overwritten with
// zeros before the memory is released, so a password does not linger in freed
// heap blocks. The buffer never grows; its size is fixed when it is made.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace vorn {

// Overwrites n bytes at p with zeros in a way the compiler may not elide.
void secure_zero(void* p, std::size_t n) noexcept;

class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string_view bytes);
  // n zero bytes, to be filled through data().
  static SecretString zeroed(std::size_t n);

  SecretString(SecretString&& other) noexcept;
  SecretString& operator=(SecretString&& other) noexcept;
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  ~SecretString() { clear(); }

  std::string_view view() const { return {data_.get(), size_}; }
  char* data() { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Zeroes and releases the bytes; the secret is empty afterwards.
  void clear() noexcept;

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

}  // namespace vorn
