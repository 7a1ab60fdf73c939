// The printer list and the spooler over CUPS, speaking to the scheduler that
// cupsServer() names (CUPS_SERVER, client.conf, else the local socket).
//
// Error numbers: a CUPS failure is reported as the Windows error number of the
// same meaning, so the service's texts match what the page sees on Windows.
//   printer not found (IPP 0x0406), or a name CUPS reads as an instance  1801
//   authorisation refused (IPP 0x0401, 0x0402, 0x0403, 0x1000)           5
//   scheduler unreachable or unavailable (no connection, IPP 0x0502)     1722
//   a data type other than "RAW"                                         1804
//   any other failure                                                    31
#pragma once

#include <cstdint>

#include "platform/printer_list.h"
#include "platform/spooler.h"

namespace vorn::platform {

inline constexpr std::uint32_t kErrorServerUnavailable = 1722;
inline constexpr std::uint32_t kErrorInvalidDatatype = 1804;
inline constexpr std::uint32_t kErrorGeneralFailure = 31;

// The Windows-style number for an IPP status of a failed CUPS call.
std::uint32_t windows_error_from_ipp(int ipp_status);

// Every queue of the scheduler, plus lpoptions instances (which repeat their
// queue's name). No DNS-SD discovery: nothing waits for the network.
class CupsPrinterList final : public PrinterList {
 public:
  std::expected<std::vector<std::optional<std::string>>, std::uint32_t> printer_names() const override;
};

// A RAW job as one CUPS job with one document: the printer is resolved when
// opened (CUPS would otherwise report a missing queue only at the end), the
// job is created and its document started with the document, written in a
// stream, and finished with the document. Pages have no CUPS counterpart.
// Each handle owns its own connection to the scheduler; a job created but
// never finished is cancelled when its handle closes.
class CupsSpooler final : public Spooler {
 public:
  std::expected<PrinterHandle, std::uint32_t> open_printer(std::string_view name) override;
  SpoolStatus start_document(PrinterHandle h, std::string_view doc_name, std::string_view data_type) override;
  SpoolStatus start_page(PrinterHandle h) override;
  WriteResult write(PrinterHandle h, std::span<const std::uint8_t> data) override;
  SpoolStatus end_page(PrinterHandle h) override;
  SpoolStatus end_document(PrinterHandle h) override;
  void close_printer(PrinterHandle h) override;
};

}  // namespace vorn::platform
