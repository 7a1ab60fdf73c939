#include "platform/linux/secret_service_store.h"

#include <memory>
#include <string>

#include <libsecret/secret.h>

namespace vorn::platform {

namespace {

// Items are matched on the schema name too, so an item of another program
// with the same attributes is never read or removed.
const SecretSchema* schema() {
  static const SecretSchema* s =
      secret_schema_new("ug.vorn.pharmacy.pos.Credential", SECRET_SCHEMA_NONE, "service", SECRET_SCHEMA_ATTRIBUTE_STRING,
                        "account", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return s;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};

// The one place where libsecret's errors become the port's. A locked
// collection and a session bus or service that cannot be reached mean the
// store is out of reach; everything else is a failure of the call.
CredentialError map_error(GError* raw) {
  std::unique_ptr<GError, ErrorFree> error(raw);
  const bool no_access = (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) ||
                         error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR;
  return {no_access ? CredentialError::Kind::kNoAccess : CredentialError::Kind::kFailure,
          error->message ? error->message : "unknown error"};
}

}  // namespace

std::expected<SecretString, CredentialError> SecretServiceStore::read(const CredentialName& name) {
  const std::string service(name.service), account(name.account);
  GError* error = nullptr;
  std::unique_ptr<SecretValue, ValueUnref> value(secret_password_lookup_binary_sync(
      schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(), nullptr));
  if (error != nullptr) return std::unexpected(map_error(error));
  // A missing item is no value and no error. A locked collection looks the
  // same: the service hides the items it cannot unlock.
  if (!value) return std::unexpected(CredentialError{CredentialError::Kind::kNotFound, "no matching item"});
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return SecretString(std::string_view(bytes, length));
}

std::expected<void, CredentialError> SecretServiceStore::write(const CredentialName& name, std::string_view secret) {
  const std::string service(name.service), account(name.account), label = name.target();
  // libsecret copies the bytes into its own memory, which it wipes on release.
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream"));
  GError* error = nullptr;
  const gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                                            nullptr, &error, "service", service.c_str(), "account",
                                                            account.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(map_error(error));
  if (!stored) return std::unexpected(CredentialError{CredentialError::Kind::kFailure, "the item was not stored"});
  return {};
}

std::expected<void, CredentialError> SecretServiceStore::remove(const CredentialName& name) {
  const std::string service(name.service), account(name.account);
  GError* error = nullptr;
  const gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                                                      account.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(map_error(error));
  if (!removed) return std::unexpected(CredentialError{CredentialError::Kind::kNotFound, "no matching item"});
  return {};
}

}  // namespace vorn::platform
