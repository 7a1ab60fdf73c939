// RAW print jobs: a stream of bytes sent unchanged to one named printer as a
// single spooler document of data type "RAW" with one page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "call/call.h"
#include "platform/spooler.h"
#include "support/runtime.h"

namespace vorn::print {

inline constexpr std::size_t kMaxPrinterNameChars = 256;
inline constexpr std::size_t kMaxJobBytes = 4194304;
inline constexpr std::size_t kMaxDocumentNameChars = 64;

// The name the spooler shows for the document: docName without its control
// characters, cut to 64 characters, then trimmed of white space; "Kestrune"
// when nothing remains. The cut comes first, so leading blanks count towards
// the 64. The input must be valid UTF-8.
std::string clean_document_name(std::string_view doc_name);

// The spooler sequence open, start document, start page, write until every
// byte is taken, end page, end document, close; at the first failure, exactly
// the clean-up its step needs, and the text chosen by its error number.
// `printer` must already be checked.
std::expected<void, std::string> send_raw_print_job(platform::Spooler& spooler, std::string_view printer,
                                                    std::string_view doc_name, std::span<const std::uint8_t> data);

// The checks in order (printer name, then data, then the document name), then
// send_raw_print_job. No spooler operation runs unless every check passes.
std::expected<void, std::string> validate_print_job(platform::Spooler& spooler, std::string_view printer,
                                                    std::string_view doc_name, std::span<const std::uint8_t> data);

// Command `print_raw` {printer, docName, bytes}: decodes the arguments and
// hands validate_print_job to the blocking pool, which replies null on
// success.
void print_raw(TaskRuntime& runtime, platform::Spooler& spooler, Call& call);

}  // namespace vorn::print
