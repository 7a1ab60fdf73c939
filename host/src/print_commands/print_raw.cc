#include "print_commands/print_raw.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "call/args.h"
#include "support/json.h"
#include "support/text.h"
#include "support/utf8.h"

namespace vorn::print {

namespace {

constexpr std::string_view kNoPrinter = "No printer is chosen. Pick the printer in Print setup";
constexpr std::string_view kBadPrinterName = "That printer name is not valid";
constexpr std::string_view kNothingToPrint = "Nothing to print";
constexpr std::string_view kProductName = "Kestrune";

// The spooler takes at most a 32-bit count of bytes per write.
constexpr std::size_t kMaxWrite = std::numeric_limits<std::uint32_t>::max();

std::string too_large(std::size_t length) {
  return "The print job is too large (" + std::to_string(length) + " bytes, the limit is " +
         std::to_string(kMaxJobBytes) + ")";
}

// The text for a failed spooler step depends on the error number alone; the
// stage is named only when the number says nothing the user can act on.
std::string spool_failure(std::string_view printer, std::string_view stage, std::uint32_t code) {
  std::string out;
  auto put = [&out](std::initializer_list<std::string_view> parts) {
    for (auto p : parts) out.append(p);
  };
  switch (code) {
    case platform::kErrorAccessDenied:
      put({"Windows would not let this app use \"", printer, "\" (access denied)"});
      break;
    case platform::kErrorInvalidPrinterName:
    case platform::kErrorPrinterNotFound:
      put({"Printer \"", printer, "\" was not found. Check the name in Print setup, and that the printer is installed"});
      break;
    default:
      put({"Printing to \"", printer, "\" failed at ", stage, " (Windows error ", std::to_string(code), ")"});
  }
  return out;
}

}  // namespace

std::string clean_document_name(std::string_view doc_name) {
  std::string kept;
  kept.reserve(std::min(doc_name.size(), kMaxDocumentNameChars * 4));
  std::size_t chars = 0;
  text::for_each_code_point(doc_name, [&](char32_t c) {
    if (text::is_control(c)) return true;
    utf8::append(kept, c);
    return ++chars < kMaxDocumentNameChars;
  });
  std::string_view trimmed = text::trim(kept);
  if (trimmed.empty()) return std::string(kProductName);
  return std::string(trimmed);
}

std::expected<void, std::string> send_raw_print_job(platform::Spooler& spooler, std::string_view printer,
                                                    std::string_view doc_name, std::span<const std::uint8_t> data) {
  auto opened = spooler.open_printer(printer);
  if (!opened) return std::unexpected(spool_failure(printer, "opening the printer", opened.error()));
  const platform::PrinterHandle h = *opened;

  if (auto s = spooler.start_document(h, doc_name, "RAW"); !s) {
    spooler.close_printer(h);
    return std::unexpected(spool_failure(printer, "starting the document", s.error()));
  }
  // From here on a failure still ends the document, so the spooler is not
  // left holding an open one; the clean-up calls' own results are ignored.
  auto abandon = [&](std::string_view stage, std::uint32_t code) {
    std::ignore = spooler.end_document(h);
    spooler.close_printer(h);
    return std::unexpected(spool_failure(printer, stage, code));
  };
  if (auto s = spooler.start_page(h); !s) return abandon("starting the page", s.error());

  // Normally one call takes everything; a partial write is followed by
  // another for the rest, and a write that takes nothing ends the job
  // instead of spinning. The page is not ended after a failed write.
  std::size_t sent = 0;
  while (sent < data.size()) {
    const auto chunk = data.subspan(sent, std::min(data.size() - sent, kMaxWrite));
    const platform::WriteResult w = spooler.write(h, chunk);
    if (!w.ok || w.taken == 0) return abandon("sending the data", w.error);
    sent += w.taken;
  }

  if (auto s = spooler.end_page(h); !s) return abandon("ending the page", s.error());
  if (auto s = spooler.end_document(h); !s) {
    spooler.close_printer(h);
    return std::unexpected(spool_failure(printer, "ending the document", s.error()));
  }
  spooler.close_printer(h);
  return {};
}

std::expected<void, std::string> validate_print_job(platform::Spooler& spooler, std::string_view printer,
                                                    std::string_view doc_name, std::span<const std::uint8_t> data) {
  // The printer checks come before the data checks, so an empty setup is
  // reported as such even when there is nothing to print either.
  const std::string_view name = text::trim(printer);
  if (name.empty()) return std::unexpected(std::string(kNoPrinter));
  if (text::code_points(name) > kMaxPrinterNameChars) return std::unexpected(std::string(kBadPrinterName));
  if (!text::for_each_code_point(name, [](char32_t c) { return !text::is_control(c); })) {
    return std::unexpected(std::string(kBadPrinterName));
  }
  if (data.empty()) return std::unexpected(std::string(kNothingToPrint));
  if (data.size() > kMaxJobBytes) return std::unexpected(too_large(data.size()));
  const std::string document = clean_document_name(doc_name);
  return send_raw_print_job(spooler, name, document, data);
}

void print_raw(TaskRuntime& runtime, platform::Spooler& spooler, Call& call) {
  auto args = read_args(call, "print_raw", Arg<std::string>{"printer", json::read_string},
                        Arg<std::string>{"docName", json::read_string},
                        Arg<std::vector<std::uint8_t>>{"bytes", json::read_bytes});
  if (!args) {
    call.reply.fail(args.error());
    return;
  }
  // The argument text is several times the size of the data; only the
  // decoded bytes are needed from here on.
  std::string().swap(call.body);
  runtime.run_blocking(
      [&spooler, args = std::move(*args)]() mutable {
        auto& [printer, doc_name, bytes] = args;
        auto r = validate_print_job(spooler, printer, doc_name, bytes);
        // The job's data is released on the pool thread, before the reply.
        std::vector<std::uint8_t>().swap(bytes);
        return r;
      },
      reply_null_or_failure(std::move(call.reply), "print task failed: "));
}

}  // namespace vorn::print
