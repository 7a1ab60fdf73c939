// The real Linux adapters behind every port, and the host wired to them.
#pragma once

#include "lib/host.h"
#include "platform/linux/cups_spooler.h"
#include "platform/linux/known_folders.h"
#include "platform/linux/link_opener.h"
#include "platform/linux/random_source.h"

namespace vorn::platform {

struct LinuxPorts {
  XdgFolders folders;
  GioLinkOpener links;
  KernelRandom random;
  CupsPrinterList printers;
  CupsSpooler spooler;
};

inline Host make_host(const GeneratedContext& context, TaskRuntime& runtime, LinuxPorts& ports) {
  return Host{.context = context,
              .runtime = runtime,
              .folders = &ports.folders,
              .links = &ports.links,
              .random = &ports.random,
              .printers = &ports.printers,
              .spooler = &ports.spooler};
}

}  // namespace vorn::platform
