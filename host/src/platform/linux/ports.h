// The real Linux adapters behind every port.
#pragma once

#include "platform/linux/cups_spooler.h"
#include "platform/linux/known_folders.h"
#include "platform/linux/link_opener.h"
#include "platform/linux/random_source.h"
#include "platform/linux/save_files.h"
#include "platform/linux/secret_service_store.h"
#include "platform/ports.h"

namespace vorn::platform {

struct LinuxPorts {
  XdgFolders folders;
  GioLinkOpener links;
  CupsPrinterList printers;
  CupsSpooler spooler;
  PosixSaveFiles save_files;
  KernelRandom random;
  SecretServiceStore credentials;

  Ports ports() { return Ports{folders, links, printers, spooler, save_files, disk_app_files(), random, credentials}; }
};

}  // namespace vorn::platform
