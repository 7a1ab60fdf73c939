// Port: the print spooler, reduced to the seven operations a RAW job needs.
//
// Each operation reports success, or failure with the Windows-style error
// number read right after the failing step, so the service chooses its texts
// the same way on every platform. Nothing throws across this seam.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace vorn::platform {

// Windows error numbers the printing service tells apart; adapters map their
// platform's failures onto these where the meaning matches.
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidPrinterName = 1801;
inline constexpr std::uint32_t kErrorPrinterNotFound = 3012;

// An open printer. Opaque to the caller; meaningful only to the spooler that
// issued it, and only until close_printer.
using PrinterHandle = std::uintptr_t;

// Outcome of one write: whether the call succeeded, how many bytes it took,
// and the error number the system reports right after it. The number is only
// meaningful when the call failed or took nothing (it may then be 0).
struct WriteResult {
  bool ok = false;
  std::uint32_t taken = 0;
  std::uint32_t error = 0;
};

using SpoolStatus = std::expected<void, std::uint32_t>;

// Thread-safe: calls on different handles may run at the same time; the calls
// on one handle come from one thread at a time, in the order below. Every
// handle that open_printer gives is closed exactly once by close_printer.
class Spooler {
 public:
  virtual ~Spooler() = default;

  // Opens the named printer (UTF-8, no control characters).
  virtual std::expected<PrinterHandle, std::uint32_t> open_printer(std::string_view name) = 0;
  // Starts one document under doc_name with the given data type ("RAW").
  virtual SpoolStatus start_document(PrinterHandle h, std::string_view doc_name, std::string_view data_type) = 0;
  // Starts the document's single page.
  virtual SpoolStatus start_page(PrinterHandle h) = 0;
  // Offers the bytes (at most 4,294,967,295 of them); takes some or all.
  virtual WriteResult write(PrinterHandle h, std::span<const std::uint8_t> data) = 0;
  virtual SpoolStatus end_page(PrinterHandle h) = 0;
  // Ends the document and releases it to the printer.
  virtual SpoolStatus end_document(PrinterHandle h) = 0;
  // Releases the handle and whatever it still holds. Cannot fail.
  virtual void close_printer(PrinterHandle h) = 0;
};

}  // namespace vorn::platform
