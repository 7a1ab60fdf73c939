#include "smtp/message.h"

#include <gtest/gtest.h>

#include <set>

#include "support/base64.h"
#include "support/utf8.h"

namespace vorn::smtp {
namespace {

using namespace std::chrono;

const system_clock::time_point kDate = sys_days{2026y / March / 5} + 9h + 7min + 3s;
constexpr std::string_view kBoundary = "0123456789abcdefghij0123456789ABCDEFGHIJ";
constexpr std::string_view kHead =
    "From: Kestrune Alerts <alerts@example.com>\r\n"
    "To: owner@example.org\r\n"
    "Subject: Low stock\r\n"
    "Date: Thu, 05 Mar 2026 09:07:03 +0000\r\n";

MessageFields fields(std::optional<std::string> html = std::nullopt) {
  return MessageFields{.from_name = "Kestrune Alerts",
                       .from_address = "alerts@example.com",
                       .to_address = "owner@example.org",
                       .subject = "Low stock",
                       .text = "Paracetamol is low.\nReorder soon.",
                       .html = std::move(html)};
}

std::vector<std::string> lines_of(std::string_view s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (std::size_t e; (e = s.find("\r\n", pos)) != std::string_view::npos; pos = e + 2) out.emplace_back(s.substr(pos, e - pos));
  out.emplace_back(s.substr(pos));
  return out;
}

// The value of a header field, folds kept, up to the CRLF that ends it.
std::string field(std::string_view message, std::string_view name) {
  std::size_t start = message.find(std::string(name) + ": ");
  if (start == std::string_view::npos) return "";
  start += name.size() + 2;
  std::size_t end = start;
  while ((end = message.find("\r\n", end)) != std::string_view::npos && end + 2 < message.size() &&
         (message[end + 2] == ' ' || message[end + 2] == '\t')) {
    end += 2;
  }
  return std::string(message.substr(start, end - start));
}

// Decodes a run of "=?utf-8?b?...?=" words separated by folding white space;
// each word must decode to whole UTF-8 characters.
std::string decode_words(std::string_view value) {
  std::string out;
  std::size_t pos = 0;
  while ((pos = value.find("=?utf-8?b?", pos)) != std::string_view::npos) {
    std::size_t end = value.find("?=", pos + 10);
    auto bytes = base64::decode(value.substr(pos + 10, end - pos - 10));
    EXPECT_TRUE(bytes && utf8::is_valid(*bytes)) << value;
    if (bytes) out += *bytes;
    pos = end + 2;
  }
  return out;
}

TEST(SmtpMessage, TextOnlyHasNoMimeHeaders) {
  EXPECT_EQ(build_message(fields(), kDate, kBoundary),
            std::string(kHead) +
                "Content-Transfer-Encoding: 7bit\r\n"
                "\r\n"
                "Paracetamol is low.\r\nReorder soon.");
}

TEST(SmtpMessage, AlternativeHoldsTextThenHtml) {
  EXPECT_EQ(build_message(fields("<p>Paracetamol is <b>low</b>.</p>"), kDate, kBoundary),
            std::string(kHead) +
                "MIME-Version: 1.0\r\n"
                "Content-Type: multipart/alternative;\r\n"
                " boundary=\"0123456789abcdefghij0123456789ABCDEFGHIJ\"\r\n"
                "\r\n"
                "--0123456789abcdefghij0123456789ABCDEFGHIJ\r\n"
                "Content-Type: text/plain; charset=utf-8\r\n"
                "Content-Transfer-Encoding: 7bit\r\n"
                "\r\n"
                "Paracetamol is low.\r\nReorder soon.\r\n"
                "--0123456789abcdefghij0123456789ABCDEFGHIJ\r\n"
                "Content-Type: text/html; charset=utf-8\r\n"
                "Content-Transfer-Encoding: 7bit\r\n"
                "\r\n"
                "<p>Paracetamol is <b>low</b>.</p>\r\n"
                "--0123456789abcdefghij0123456789ABCDEFGHIJ--\r\n");
}

TEST(SmtpMessage, EmptyHtmlPartAndEmptySubjectAndText) {
  MessageFields f = fields("");
  f.subject = "";
  f.text = "";
  f.from_name = std::nullopt;
  EXPECT_EQ(build_message(f, kDate, kBoundary),
            "From: alerts@example.com\r\n"
            "To: owner@example.org\r\n"
            "Subject:\r\n"
            "Date: Thu, 05 Mar 2026 09:07:03 +0000\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/alternative;\r\n"
            " boundary=\"0123456789abcdefghij0123456789ABCDEFGHIJ\"\r\n"
            "\r\n"
            "--0123456789abcdefghij0123456789ABCDEFGHIJ\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            "\r\n"
            "--0123456789abcdefghij0123456789ABCDEFGHIJ\r\n"
            "Content-Type: text/html; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            "\r\n"
            "--0123456789abcdefghij0123456789ABCDEFGHIJ--\r\n");
}

TEST(SmtpMessage, NonAsciiSubjectAndNameBecomeEncodedWords) {
  MessageFields f = fields();
  f.from_name = "Zoë Pharmacie";
  f.subject = "Stock bas — Café";
  f.text = "ok";
  EXPECT_EQ(build_message(f, kDate, kBoundary),
            "From: =?utf-8?b?Wm/DqyBQaGFybWFjaWU=?= <alerts@example.com>\r\n"
            "To: owner@example.org\r\n"
            "Subject: =?utf-8?b?U3RvY2sgYmFzIOKAlCBDYWbDqQ==?=\r\n"
            "Date: Thu, 05 Mar 2026 09:07:03 +0000\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            "ok");
}

TEST(SmtpMessage, DisplayNamesWithSpecialsAreQuoted) {
  const std::pair<std::string, std::string> cases[] = {
      {"Kestrune, Main St.", "From: \"Kestrune, Main St.\" <alerts@example.com>"},
      {"Say \"hi\" \\o/", "From: \"Say \\\"hi\\\" \\\\o/\" <alerts@example.com>"},
      {"A  B", "From: \"A  B\" <alerts@example.com>"},
      {"=?utf-8?b?QQ==?=", "From: =?utf-8?b?PT91dGYtOD9iP1FRPT0/PQ==?= <alerts@example.com>"},
      {"Line\r\nBcc: x@example.com", "From: =?utf-8?b?TGluZQ0KQmNjOiB4QGV4YW1wbGUuY29t?= <alerts@example.com>"},
  };
  for (const auto& [name, want] : cases) {
    MessageFields f = fields();
    f.from_name = name;
    std::string m = build_message(f, kDate, kBoundary);
    EXPECT_EQ(lines_of(m)[0], want) << name;
  }
}

TEST(SmtpMessage, SubjectWithLineBreaksCannotAddHeaders) {
  MessageFields f = fields();
  f.subject = "Hi\r\nBcc: evil@example.com";
  std::string m = build_message(f, kDate, kBoundary);
  EXPECT_EQ(lines_of(m)[2], "Subject: =?utf-8?b?SGkNCkJjYzogZXZpbEBleGFtcGxlLmNvbQ==?=");
  EXPECT_EQ(m.find("\r\nBcc"), std::string::npos);
}

TEST(SmtpMessage, LongSubjectsFoldAndUnfoldToTheSameText) {
  const std::string subjects[] = {
      "Daily digest: " + std::string(5, ' ') + "expiring batches, low stock, price changes and returns awaiting review today",
      std::string(120, 'x') + " tail",
      "Résumé des alertes du jour — stock faible, lots expirant, retours en attente, écarts de caisse, 日本語のテキスト",
      std::string(1200, 'y'),  // one word too long for any line: encoded instead
  };
  for (const std::string& subject : subjects) {
    MessageFields f = fields();
    f.subject = subject;
    std::string m = build_message(f, kDate, kBoundary);
    std::string value = field(m, "Subject");
    for (const auto& line : lines_of(m.substr(0, m.find("\r\n\r\n")))) EXPECT_LE(line.size(), 998u) << line;
    if (value.starts_with("=?")) {
      EXPECT_EQ(decode_words(value), subject);
      for (const auto& line : lines_of(value)) EXPECT_LE(line.size() + 9, 76u + 9) << line;
    } else {
      std::string unfolded = value;
      for (std::size_t p; (p = unfolded.find("\r\n")) != std::string::npos;) unfolded.erase(p, 2);
      EXPECT_EQ(unfolded, subject);
      for (const auto& line : lines_of("Subject: " + value)) {
        EXPECT_FALSE(line.find_first_not_of(" \t") == std::string::npos) << "blank-only line";
      }
    }
  }
  MessageFields f = fields();
  f.subject = subjects[0];
  for (const auto& line : lines_of(field(build_message(f, kDate, kBoundary), "Subject"))) EXPECT_LE(line.size(), 78u);
}

TEST(SmtpMessage, LongLinesAndEightBitTextAreEncoded) {
  MessageFields f = fields();
  f.text = "end \n" + std::string(100, 'a') + "\n=";
  EXPECT_EQ(build_message(f, kDate, kBoundary),
            std::string(kHead) + "Content-Transfer-Encoding: quoted-printable\r\n\r\n" + "end=20\r\n" +
                std::string(75, 'a') + "=\r\n" + std::string(25, 'a') + "\r\n=3D");

  f.text = "Привет, мир!\nВторая строка";
  EXPECT_EQ(build_message(f, kDate, kBoundary),
            std::string(kHead) + "Content-Transfer-Encoding: base64\r\n\r\n" +
                "0J/RgNC40LLQtdGCLCDQvNC40YAhDQrQktGC0L7RgNCw0Y8g0YHRgtGA0L7QutCw");
}

TEST(SmtpMessage, EncodingFollowsTheBytes) {
  const std::pair<std::string, TransferEncoding> cases[] = {
      {"plain ascii\nlines", TransferEncoding::k7bit},
      {std::string(78, 'a'), TransferEncoding::k7bit},
      {std::string(79, 'a'), TransferEncoding::kQuotedPrintable},
      {std::string("nul\0byte", 8), TransferEncoding::kQuotedPrintable},
      {"lone\rcarriage return", TransferEncoding::kQuotedPrintable},
      {"Café au lait", TransferEncoding::kQuotedPrintable},
      {"日本語のテキストです", TransferEncoding::kBase64},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(choose_encoding(text), want) << text;

  // Quoted-printable lines stay within 76 characters and decode to the text.
  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += "ligne numéro " + std::to_string(i) + " = ok\t ";
  std::string qp = encode_body(long_text, TransferEncoding::kQuotedPrintable);
  std::string decoded;
  for (const auto& line : lines_of(qp)) {
    EXPECT_LE(line.size(), 76u);
    std::string_view l = line;
    bool soft = l.ends_with("=");
    if (soft) l.remove_suffix(1);
    for (std::size_t i = 0; i < l.size(); ++i) {
      if (l[i] == '=') {
        decoded.push_back(static_cast<char>(std::stoi(std::string(l.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
      } else {
        decoded.push_back(l[i]);
      }
    }
    if (!soft) decoded += "\r\n";
  }
  EXPECT_EQ(decoded, long_text + "\r\n");
}

TEST(SmtpMessage, BoundariesAreFreshLettersAndDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto b = new_boundary();
    ASSERT_TRUE(b) << b.error();
    ASSERT_EQ(b->size(), kBoundaryLength);
    for (char c : *b) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << *b;
    seen.insert(*b);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(SmtpMessage, DatesAreUtcWithTwoDigitDays) {
  EXPECT_EQ(format_date(sys_days{2024y / February / 29} + 23h + 59min + 59s), "Thu, 29 Feb 2024 23:59:59 +0000");
  EXPECT_EQ(format_date(sys_days{1999y / December / 31}), "Fri, 31 Dec 1999 00:00:00 +0000");
}

}  // namespace
}  // namespace vorn::smtp
