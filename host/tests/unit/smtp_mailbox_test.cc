/*
 * Tests the address rule is_valid_address against a table of accepted and refused addresses, then
 * build_mailbox's trimming and error text, then validate_smtp_config's order of checks. The
 * address table probes the local part, covering dot-atoms, quoted strings and the 64-byte limit.
 * It also probes the domain: labels, the 255-byte total, bracketed and bare IP literals and
 * internationalized names. Unicode spaces, controls and bytes that are not UTF-8 are refused
 * anywhere in the address.
 */
#include "smtp/mailbox.h"

#include <gtest/gtest.h>

#include "smtp/smtp_config.h"

namespace vorn::smtp {
namespace {

struct AddressCase {
  std::string address;
  bool valid;
};

TEST(AddressRule, AcceptsAndRefusesByLocalPartAndDomain) {
  // Limits are probed at their edges: 64 bytes of local part pass and 65 fail, and a 64-byte label
  // fails where 63 bytes pass.
  const std::string local64(64, 'a');
  const std::string label63(63, 'b');
  // Four 63-byte labels and three dots: 255 bytes; one byte less fits.
  const std::string domain255 = label63 + "." + label63 + "." + label63 + "." + label63;
  // Dropping the first byte leaves 254 bytes, with a 62-byte first label.
  const std::string domain254 = domain255.substr(1);
  // A bracketed literal passes with any content, even empty, unless it holds '[', a backslash or a
  // space. A bare colon form must be well-formed IPv6: at most eight groups, one '::', groups of
  // at most four digits, and no '%' suffix.
  const AddressCase cases[] = {
      {"user@example.com", true},
      {"first.last+tag@mail.example.co.uk", true},
      {"!#$%&'*+-/=?^_`{|}~@example.com", true},
      {local64 + "@example.com", true},
      {local64 + "a@example.com", false},
      {"\"john doe\"@example.com", true},
      {"\"a\\\"b\\\\c\"@example.com", true},
      {"\"tab\there\"@example.com", true},
      {"\"\"@example.com", false},
      {"\"a\\ b\"@example.com", false},  // a quoted pair takes a visible character
      {"\"a\"b\"@example.com", false},
      {"\"unclosed@example.com", false},
      {"user@123", true},
      {"user@[192.168.0.1]", true},
      {"user@[IPv6:2001:db8::1]", true},
      {"user@[]", true},
      {"user@[a[b]", false},
      {"user@[a\\b]", false},
      {"user@[a b]", false},
      {"user@::1", true},
      {"user@[::1]", true},
      {"user@2001:db8::8a2e:370:7334", true},
      {"user@::ffff:192.0.2.1", true},
      {"user@1:2:3:4:5:6:7:8", true},
      {"user@1:2:3:4:5:6:7:8:9", false},
      {"user@1::2::3", false},
      {"user@12345::1", false},
      {"user@::1%eth0", false},
      {"user@1:2:3:4:5:6:1.2.3.4", true},
      {"user@192.168.0.1", true},
      {"user@пример.рф", true},
      {"пользователь@пример.рф", true},
      {"user@例え.テスト", true},
      {"user@\u2603.net", true},     // a symbol label: accepted in its IDNA ASCII form
      {"user@-\u2603.net", false},   // IDNA reports the leading hyphen
      {"user@" + domain254, true},
      {"user@" + domain255, false},
      {"user@" + std::string(64, 'c') + ".com", false},
      {"userexample.com", false},
      {"", false},
      {"@example.com", false},
      {"user@", false},
      {"a@b@example.com", false},
      {"\"a@b\"@example.com", true},
      {"John Doe <john@example.com>", false},
      {"<john@example.com>", false},
      {"john@example.com, jane@example.com", false},
      {"jo..hn@example.com", false},
      {".john@example.com", false},
      {"john.@example.com", false},
      {"john@example..com", false},
      {"john@.example.com", false},
      {"john@example.com.", false},
      {"john@-example.com", false},
      {"john@example-.com", false},
      {"john@exa-mple.com", true},
      {"john@exa_mple.com", true},
      {"john doe@example.com", false},
      {"john@exam ple.com", false},
      {"jo\u00a0hn@example.com", false},       // no-break space
      {"john@exa\u3000mple.com", false},       // ideographic space
      {"jo\u0085hn@example.com", false},       // C1 control
      {"\"jo\u00a0hn\"@example.com", false},   // also inside quotes
      {"jo\x01hn@example.com", false},
      {"j\u00f6rg@example.com", true},
      {std::string("user@exa\xffmple.com"), false},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_address(c.address), c.valid) << c.address;
}

// Trimming removes Unicode whitespace as well as ASCII: the leading ideographic space, and a name
// made only of spaces and a no-break space. A name that trims to nothing becomes absent. The
// refusal quotes the trimmed address, so a blank one shows as ''.
TEST(BuildMailbox, TrimsAddressAndNameAndQuotesTheRefusedAddressTrimmed) {
  auto m = build_mailbox(std::string("  Pharmacy Alerts \t"), "\u3000 alerts@example.com \n");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(*m, (Mailbox{"Pharmacy Alerts", "alerts@example.com"}));

  m = build_mailbox(std::string(" \u00a0 "), "alerts@example.com");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, std::nullopt);

  m = build_mailbox(std::nullopt, "alerts@example.com");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, std::nullopt);

  m = build_mailbox(std::string("Name"), "  Name <alerts@example.com>  ");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "'Name <alerts@example.com>' is not a valid e-mail address");

  m = build_mailbox(std::nullopt, "   ");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "'' is not a valid e-mail address");
}

constexpr std::string_view kHostMessage = "Enter the mail server host name, e.g. smtp.gmail.com";
constexpr std::string_view kPortMessage = "Enter the mail server port, e.g. 587 or 465";

// Baseline that passes validation; each case overrides only host, port and from_address.
SmtpConfig good() { return {"smtp.example.com", 587, Security::kStarttls, "user", "alerts@example.com", std::nullopt}; }

// Checks stop at the first failure in host, port, sender order. With an empty host, port 0 and a
// bad sender, only the host message appears; with a good host and port 0, the port message
// appears. Host is trimmed first, then refused if empty or if it holds any whitespace, Unicode
// line separator included, or a slash. Port 0 is refused while 1 and 65535 pass.
TEST(ValidateSmtpConfig, ChecksHostThenPortThenSender) {
  struct Case {
    std::string host;
    std::uint16_t port;
    std::string from;
    std::string want;  // empty: passes
  };
  const Case cases[] = {
      {"smtp.example.com", 587, "alerts@example.com", ""},
      {"  smtp.example.com\t", 587, "alerts@example.com", ""},
      {"smtp.example.com", 1, "alerts@example.com", ""},
      {"smtp.example.com", 65535, "alerts@example.com", ""},
      {"", 0, "bad", std::string(kHostMessage)},
      {" \u3000 ", 587, "alerts@example.com", std::string(kHostMessage)},
      {"smtp example.com", 587, "alerts@example.com", std::string(kHostMessage)},
      {"smtp\texample.com", 587, "alerts@example.com", std::string(kHostMessage)},
      {"smtp\u00a0example.com", 587, "alerts@example.com", std::string(kHostMessage)},
      {"smtp\u2028example.com", 587, "alerts@example.com", std::string(kHostMessage)},
      {"smtp.example.com/", 587, "alerts@example.com", std::string(kHostMessage)},
      {"/smtp", 0, "bad", std::string(kHostMessage)},
      {"smtp.example.com", 0, "bad", std::string(kPortMessage)},
      {"smtp.example.com", 25, " not an address ", "'not an address' is not a valid e-mail address"},
  };
  for (const auto& c : cases) {
    SmtpConfig config = good();
    config.host = c.host;
    config.port = c.port;
    config.from_address = c.from;
    auto r = validate_smtp_config(config);
    if (c.want.empty()) {
      EXPECT_TRUE(r) << c.host << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.host;
      EXPECT_EQ(r.error(), c.want) << c.host;
    }
  }
}

// A blank username and a whitespace-only from_name both pass, so neither is checked at this step.
TEST(ValidateSmtpConfig, NeitherUsernameNorBlankNameIsChecked) {
  SmtpConfig config = good();
  config.username = "  \t ";
  config.from_name = "   ";
  EXPECT_TRUE(validate_smtp_config(config));
}

}  // namespace
}  // namespace vorn::smtp
