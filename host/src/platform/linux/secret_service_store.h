// The credential store on the freedesktop Secret Service, through libsecret:
// one item per name in the default collection, found by its "service" and
// "account" attributes under the host's own schema, labelled with the
// target name. The secret is stored as opaque bytes.
#pragma once

#include "platform/credential_store.h"

namespace vorn::platform {

class SecretServiceStore final : public CredentialStore {
 public:
  std::expected<SecretString, CredentialError> read(const CredentialName& name) override;
  std::expected<void, CredentialError> write(const CredentialName& name, std::string_view secret) override;
  std::expected<void, CredentialError> remove(const CredentialName& name) override;
};

}  // namespace vorn::platform
