// Every port a command may use, as the platform layer (or a test) provides
// them. The adapters behind the references outlive every user.
#pragma once

#include "platform/app_files.h"
#include "platform/credential_store.h"
#include "platform/known_folders.h"
#include "platform/link_opener.h"
#include "platform/printer_list.h"
#include "platform/random_source.h"
#include "platform/save_files.h"
#include "platform/spooler.h"

namespace vorn::platform {

struct Ports {
  KnownFolders& folders;
  LinkOpener& links;
  PrinterList& printers;
  Spooler& spooler;
  SaveFiles& save_files;
  AppFiles& app_files;
  RandomSource& random;
  CredentialStore& credentials;
};

}  // namespace vorn::platform
