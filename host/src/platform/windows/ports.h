// The real Windows adapters behind every port.
#pragma once

#include "platform/ports.h"
#include "platform/windows/credential_store.h"
#include "platform/windows/known_folders.h"
#include "platform/windows/link_opener.h"
#include "platform/windows/random_source.h"
#include "platform/windows/save_files.h"
#include "platform/windows/spooler.h"

namespace vorn::platform {

struct WindowsPorts {
  WindowsKnownFolders folders;
  ShellLinkOpener links;
  WindowsPrinterList printers;
  WindowsSpooler spooler;
  WindowsSaveFiles save_files;
  SystemRandom random;
  WindowsCredentialStore credentials;

  Ports ports() { return Ports{folders, links, printers, spooler, save_files, disk_app_files(), random, credentials}; }
};

}  // namespace vorn::platform
