// The real Linux adapters behind every port, and the host wired to them.
#pragma once

#include "lib/host.h"
#include "platform/linux/cups_spooler.h"
#include "platform/linux/known_folders.h"
#include "platform/linux/link_opener.h"
#include "platform/linux/save_files.h"
#include "platform/linux/random_source.h"
#include "platform/linux/secret_service_store.h"

namespace vorn::platform {

struct LinuxPorts {
  XdgFolders folders;
  GioLinkOpener links;
  CupsPrinterList printers;
  CupsSpooler spooler;
  PosixSaveFiles save_files;
  KernelRandom random;
  SecretServiceStore credentials;
};

inline Host make_host(const GeneratedContext& context, TaskRuntime& runtime, LinuxPorts& ports) {
  return Host{.context = context,
              .runtime = runtime,
              .folders = &ports.folders,
              .links = &ports.links,
              .printers = &ports.printers,
              .spooler = &ports.spooler,
              .save_files = &ports.save_files,
              .random = &ports.random,
              .credentials = &ports.credentials};
}

}  // namespace vorn::platform
