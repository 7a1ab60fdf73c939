// The real Linux adapters behind every port, and the host wired to them.
#pragma once

#include "lib/host.h"
#include "platform/linux/cups_spooler.h"
#include "platform/linux/known_folders.h"
#include "platform/linux/link_opener.h"
#include "platform/linux/secret_service_store.h"

namespace vorn::platform {

struct LinuxPorts {
  XdgFolders folders;
  SecretServiceStore credentials;
  GioLinkOpener links;
  CupsPrinterList printers;
  CupsSpooler spooler;
};

inline Host make_host(const GeneratedContext& context, TaskRuntime& runtime, LinuxPorts& ports) {
  return Host{.context = context,
              .runtime = runtime,
              .folders = &ports.folders,
              .credentials = &ports.credentials,
              .links = &ports.links,
              .printers = &ports.printers,
              .spooler = &ports.spooler};
}

}  // namespace vorn::platform
