// The outgoing message: header fields and body in Internet message format,
// ready for the DATA step of SMTP.
//
// The header holds From, To, Subject and Date, plus MIME-Version and
// Content-Type for the alternative shape; nothing else (no Message-ID, no
// Reply-To, no Sender). Every line ends with CRLF and the output is 7-bit
// clean: non-ASCII header text travels as RFC 2047 encoded words and bodies as
// 7bit, quoted-printable or base64, whichever fits the bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::smtp {

// Number of characters of a multipart boundary.
inline constexpr std::size_t kBoundaryLength = 40;

struct MessageFields {
  // Display name of the sender, already trimmed; none or empty means no name.
  std::optional<std::string> from_name;
  // Bare addresses, already trimmed and checked by the address rule.
  std::string from_address;
  std::string to_address;
  // Used verbatim.
  std::string subject;
  std::string text;
  // None: a single text part without Content-Type or MIME-Version. Present
  // (even empty): multipart/alternative with the text part, then the html part.
  std::optional<std::string> html;
};

// The message's bytes, dated `date` (written in UTC, zone +0000). `boundary`
// separates the alternative parts and must not occur in them; it is unused
// for a text-only message.
std::string build_message(const MessageFields& fields, std::chrono::system_clock::time_point date,
                          std::string_view boundary);

// A fresh boundary of kBoundaryLength letters and digits from the system's
// random source; the error is the reason when the source fails.
std::expected<std::string, std::string> new_boundary();

// RFC 5322 date-time in UTC: "Thu, 05 Mar 2026 09:07:03 +0000".
std::string format_date(std::chrono::system_clock::time_point t);

// Transfer encodings a body may take.
enum class TransferEncoding { k7bit, kQuotedPrintable, kBase64 };

// The encoding chosen for a text body: 7bit for ASCII text whose lines are at
// most 78 bytes and that holds no NUL or lone CR; otherwise the shorter of
// quoted-printable and base64 (quoted-printable on a tie).
TransferEncoding choose_encoding(std::string_view text);

// The body as it goes on the wire under the given encoding, line breaks as
// CRLF. A lone LF in the text counts as a line break.
std::string encode_body(std::string_view text, TransferEncoding encoding);

}  // namespace vorn::smtp
