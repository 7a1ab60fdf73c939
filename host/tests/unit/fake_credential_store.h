// An in-memory credential store for tests: records every call and can be
// told to fail the next reads, writes or removals.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/credential_store.h"

namespace vorn::testing {

class FakeCredentialStore final : public platform::CredentialStore {
 public:
  std::expected<SecretString, platform::CredentialError> read(const platform::CredentialName& name) override {
    std::lock_guard lock(mu_);
    calls.push_back("read " + name.target());
    if (read_error) return std::unexpected(*read_error);
    auto it = entries.find(name.target());
    if (it == entries.end()) return std::unexpected(platform::CredentialError{platform::CredentialError::Kind::kNotFound, "none"});
    return SecretString(it->second);
  }

  std::expected<void, platform::CredentialError> write(const platform::CredentialName& name, std::string_view secret) override {
    std::lock_guard lock(mu_);
    calls.push_back("write " + name.target());
    if (write_error) return std::unexpected(*write_error);
    entries[name.target()] = std::string(secret);
    return {};
  }

  std::expected<void, platform::CredentialError> remove(const platform::CredentialName& name) override {
    std::lock_guard lock(mu_);
    calls.push_back("remove " + name.target());
    if (remove_error) return std::unexpected(*remove_error);
    if (entries.erase(name.target()) == 0)
      return std::unexpected(platform::CredentialError{platform::CredentialError::Kind::kNotFound, "none"});
    return {};
  }

  std::map<std::string, std::string> entries;
  std::vector<std::string> calls;
  std::optional<platform::CredentialError> read_error, write_error, remove_error;

 private:
  std::mutex mu_;
};

}  // namespace vorn::testing
