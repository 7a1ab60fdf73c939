#include "smtp/smtp_client.h"

#include <algorithm>

#include "support/base64.h"

namespace vorn::smtp {

namespace {

// A reply longer than this is not an SMTP reply; it bounds what a hostile
// server can make the client hold.
constexpr std::size_t kMaxReply = 64 * 1024;

void wipe(std::string& s) {
  secure_zero(s.data(), s.size());
  s.clear();
}

SmtpError response(std::string detail) { return SmtpError{SmtpErrorKind::kResponse, std::move(detail)}; }
SmtpError client(std::string detail) { return SmtpError{SmtpErrorKind::kClient, std::move(detail)}; }

std::string reply_text(const SmtpReply& r) {
  std::string text;
  for (const auto& line : r.lines) {
    if (line.empty()) continue;
    if (!text.empty()) text.push_back(' ');
    text.append(line);
  }
  return text;
}

std::string upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  return out;
}

// What the server's EHLO reply advertises.
struct Extensions {
  bool starttls = false;
  bool smtputf8 = false;
  bool auth_plain = false;
  bool auth_login = false;
};

Extensions read_extensions(const SmtpReply& ehlo) {
  Extensions x;
  // The first line names the server; each further line is one keyword and
  // its parameters.
  for (std::size_t i = 1; i < ehlo.lines.size(); ++i) {
    std::string line = upper(ehlo.lines[i]);
    std::string_view keyword(line);
    std::string_view params;
    std::size_t cut = keyword.find_first_of(" =");
    if (cut != std::string_view::npos) {
      params = keyword.substr(cut + 1);
      keyword = keyword.substr(0, cut);
    }
    if (keyword == "STARTTLS") x.starttls = true;
    if (keyword == "SMTPUTF8") x.smtputf8 = true;
    if (keyword == "AUTH") {
      while (!params.empty()) {
        std::size_t end = params.find(' ');
        std::string_view mech = params.substr(0, end);
        if (mech == "PLAIN") x.auth_plain = true;
        if (mech == "LOGIN") x.auth_login = true;
        if (end == std::string_view::npos) break;
        params.remove_prefix(end + 1);
      }
    }
  }
  return x;
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One connection's dialogue.
class Session {
 public:
  explicit Session(Transport& t) : t_(t) {}

  std::expected<SmtpReply, SmtpError> read_reply() {
    for (;;) {
      auto parsed = reader_.read(buf_);
      if (!parsed) return std::unexpected(parsed.error());
      if (*parsed) {
        buf_.erase(0, (*parsed)->second);
        return std::move((*parsed)->first);
      }
      if (buf_.size() > kMaxReply) return std::unexpected(response("reply too long"));
      char chunk[4096];
      auto n = t_.read(chunk);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return std::unexpected(response("incomplete response"));
      buf_.append(chunk, *n);
    }
  }

  // Reads a reply and checks that its first digit is `want`; 4xx and 5xx
  // replies become transient and permanent errors.
  std::expected<SmtpReply, SmtpError> expect(int want) {
    auto r = read_reply();
    if (!r) return r;
    const int cls = r->code / 100;
    if (cls == want) return r;
    if (cls == 4) return std::unexpected(SmtpError{SmtpErrorKind::kTransient, reply_text(*r), r->code});
    if (cls == 5) return std::unexpected(SmtpError{SmtpErrorKind::kPermanent, reply_text(*r), r->code});
    return std::unexpected(response("unexpected reply " + std::to_string(r->code) + " " + reply_text(*r)));
  }

  std::expected<SmtpReply, SmtpError> command(std::string_view line, int want = 2) {
    std::string text(line);
    text.append("\r\n");
    if (auto w = t_.write(text); !w) return std::unexpected(w.error());
    return expect(want);
  }

  // A command line (CRLF included) that carries a secret; its buffer is
  // wiped once written.
  std::expected<SmtpReply, SmtpError> secret_command(std::string& line, int want) {
    auto w = t_.write(line);
    wipe(line);
    if (!w) return std::unexpected(w.error());
    return expect(want);
  }

  // After a buffered STARTTLS reply, anything still unread came in plain text
  // and must not be taken as part of the encrypted dialogue.
  bool has_unread() const { return !buf_.empty(); }

  Transport& transport() { return t_; }

 private:
  Transport& t_;
  std::string buf_;
  ReplyReader reader_;  // how far buf_ has been read
};

// "{prefix}{base64 of secret}\r\n" in a buffer sized once, so no copy of
// the secret is left behind by a reallocation.
std::string secret_line(std::string_view prefix, std::string_view secret) {
  std::string encoded = base64::encode(secret);
  std::string line;
  line.reserve(prefix.size() + encoded.size() + 2);
  line.append(prefix).append(encoded).append("\r\n");
  wipe(encoded);
  return line;
}

std::expected<void, SmtpError> authenticate(Session& s, const Extensions& x, const Credentials& c) {
  if (x.auth_plain) {
    std::string token;
    token.reserve(c.username.size() + c.password.size() + 2);
    token.push_back('\0');
    token.append(c.username).push_back('\0');
    token.append(c.password.view());
    std::string line = secret_line("AUTH PLAIN ", token);
    wipe(token);
    if (auto r = s.secret_command(line, 2); !r) return std::unexpected(r.error());
    return {};
  }
  if (x.auth_login) {
    if (auto r = s.command("AUTH LOGIN", 3); !r) return std::unexpected(r.error());
    std::string user = secret_line("", c.username);
    if (auto r = s.secret_command(user, 3); !r) return std::unexpected(r.error());
    std::string pass = secret_line("", c.password.view());
    if (auto r = s.secret_command(pass, 2); !r) return std::unexpected(r.error());
    return {};
  }
  return std::unexpected(client("No compatible authentication mechanism was found"));
}

}  // namespace

std::string SmtpError::text() const {
  std::string kind_text;
  switch (kind) {
    case SmtpErrorKind::kTransient: kind_text = "transient error (" + std::to_string(code) + ")"; break;
    case SmtpErrorKind::kPermanent: kind_text = "permanent error (" + std::to_string(code) + ")"; break;
    case SmtpErrorKind::kResponse: kind_text = "response error"; break;
    case SmtpErrorKind::kClient: kind_text = "internal client error"; break;
    case SmtpErrorKind::kConnection: kind_text = "Connection error"; break;
    case SmtpErrorKind::kNetwork: kind_text = "network error"; break;
    case SmtpErrorKind::kTls: kind_text = "tls error"; break;
    case SmtpErrorKind::kShutdown: kind_text = "transport has been shut down"; break;
  }
  if (detail.empty()) return kind_text;
  return kind_text + ": " + detail;
}

ReplyParse parse_reply(std::string_view data) { return ReplyReader().read(data); }

namespace {

// The first line feed at or after `from`, or npos. A server that paces its
// reply hands over a few bytes per read; for those a plain loop is cheaper
// than setting up memchr.
std::size_t find_line_end(std::string_view data, std::size_t from) {
  if (data.size() - from < 16) {
    for (std::size_t i = from; i < data.size(); ++i) {
      if (data[i] == '\n') return i;
    }
    return std::string_view::npos;
  }
  return data.find('\n', from);
}

}  // namespace

ReplyParse ReplyReader::read(std::string_view data) {
  for (;;) {
    const std::size_t eol = find_line_end(data, scanned_);
    if (eol == std::string_view::npos) {
      scanned_ = data.size();
      return std::nullopt;
    }
    std::string_view line = data.substr(line_, eol - line_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Code: a digit 2-5, a digit 0-5, a digit 0-9; then a blank (last line),
    // a hyphen (more lines follow) or the end of the line.
    auto digit = [&](std::size_t i, char lo, char hi) { return i < line.size() && line[i] >= lo && line[i] <= hi; };
    if (!digit(0, '2', '5') || !digit(1, '0', '5') || !digit(2, '0', '9') ||
        (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
      std::string shown(line.substr(0, 80));
      *this = ReplyReader();
      return std::unexpected(response("could not parse reply '" + shown + "'"));
    }
    const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (reply_.lines.empty()) {
      reply_.code = code;
    } else if (code != reply_.code) {
      *this = ReplyReader();
      return std::unexpected(response("reply lines with different codes"));
    }
    reply_.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
    line_ = scanned_ = eol + 1;
    if (line.size() <= 3 || line[3] == ' ') {
      const std::size_t used = line_;
      SmtpReply done = std::move(reply_);
      *this = ReplyReader();
      return std::make_pair(std::move(done), used);
    }
  }
}

std::string dot_stuff(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 64 + 5);
  bool line_start = true;
  for (char c : message) {
    if (line_start && c == '.') out.push_back('.');
    out.push_back(c);
    line_start = c == '\n';
  }
  if (!out.ends_with("\r\n")) out.append("\r\n");
  out.append(".\r\n");
  return out;
}

std::expected<SmtpClient, SmtpError> SmtpClient::create(ClientSettings settings, const TrustRoots& roots,
                                                        TransportFactory factory) {
  auto tls = TlsConfig::create(roots);
  if (!tls) return std::unexpected(SmtpError{SmtpErrorKind::kTls, tls.error()});
  return SmtpClient(std::move(settings), std::move(*tls), std::move(factory));
}

std::expected<SmtpReply, SmtpError> SmtpClient::send(const Envelope& envelope, std::string_view message) {
  std::unique_ptr<Transport> t = factory_(tls_, settings_.host, settings_.timeout);
  if (auto c = t->connect(settings_.host, settings_.port); !c) return std::unexpected(c.error());
  Session s(*t);
  // QUIT is owed once the exchange reaches the STARTTLS step (or, with TLS
  // from the first byte, the step after the first EHLO) and the connection
  // is still in step with the server.
  bool quit_owed = false;

  auto exchange = [&]() -> std::expected<SmtpReply, SmtpError> {
    const std::string ehlo = "EHLO " + std::string(kGreetingName);
    if (settings_.mode == TlsMode::kImplicit) {
      if (auto r = t->start_tls(); !r) return std::unexpected(r.error());
    }
    if (auto r = s.expect(2); !r) return r;  // greeting
    auto hello = s.command(ehlo);
    if (!hello) return hello;
    quit_owed = true;
    if (settings_.mode == TlsMode::kStartTls) {
      if (!read_extensions(*hello).starttls) return std::unexpected(client("STARTTLS is not supported on this server"));
      if (auto r = s.command("STARTTLS"); !r) return r;
      // From here on the server expects a TLS handshake: a plain-text QUIT
      // would only confuse it.
      quit_owed = false;
      if (s.has_unread()) return std::unexpected(response("unexpected data after STARTTLS"));
      if (auto r = t->start_tls(); !r) return std::unexpected(r.error());
      quit_owed = true;
      hello = s.command(ehlo);
      if (!hello) return hello;
    }
    const Extensions x = read_extensions(*hello);
    if (settings_.credentials) {
      if (auto r = authenticate(s, x, *settings_.credentials); !r) return std::unexpected(r.error());
    }
    std::string mail = "MAIL FROM:<" + envelope.from + ">";
    if (x.smtputf8 && !(is_ascii(envelope.from) && is_ascii(envelope.to))) mail.append(" SMTPUTF8");
    if (auto r = s.command(mail); !r) return r;
    if (auto r = s.command("RCPT TO:<" + envelope.to + ">"); !r) return r;
    if (auto r = s.command("DATA", 3); !r) return r;
    if (auto w = t->write(dot_stuff(message)); !w) return std::unexpected(w.error());
    return s.expect(2);
  }();

  if (!exchange) {
    // After a broken read or write the connection is out of step; nothing
    // more is sent.
    const SmtpErrorKind k = exchange.error().kind;
    if (k == SmtpErrorKind::kNetwork || k == SmtpErrorKind::kShutdown || k == SmtpErrorKind::kConnection) quit_owed = false;
  }
  if (quit_owed) (void)s.command("QUIT");
  t->close();
  return exchange;
}

}  // namespace vorn::smtp
