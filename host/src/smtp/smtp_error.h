// Why an SMTP exchange failed: a kind and, usually, a detail. Its text is
// what follows "The mail server did not accept the message: ".
#pragma once

#include <string>

namespace vorn::smtp {

enum class SmtpErrorKind {
  kTransient,   // 4xx reply
  kPermanent,   // 5xx reply
  kResponse,    // a reply that does not parse, or the wrong class of reply
  kClient,      // the client refused to go on
  kConnection,  // resolving, connecting, or a host unfit as TLS server name
  kNetwork,     // a read, write or TLS handshake failed or timed out
  kTls,         // building the TLS configuration failed
  kShutdown,    // the transport was already closed
};

struct SmtpError {
  SmtpErrorKind kind;
  std::string detail;
  int code = 0;  // the reply code for kTransient and kPermanent

  // "{kind}" or "{kind}: {detail}", e.g. "permanent error (550): mailbox unavailable".
  std::string text() const;
};

}  // namespace vorn::smtp
