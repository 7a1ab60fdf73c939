// The page protocol over the fixture site: any request address.
//
// Invariants: every answer's body comes from the table (the stored file, or
// for an HTML document the stored text with its nonces filled in, exactly as
// the document editor gives it for the same nonces); no header value carries
// a line break or a NUL.
#include "counting_random.h"
#include "fuzz_support.h"
#include "lib/context.h"
#include "site/page_protocol.h"
#include "site/site_table.h"
#include "support/utf8.h"

namespace {

using namespace vorn;
using fuzz::CountingRandom;
using fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  // The first byte chooses whether the address starts with the page origin.
  std::string address;
  if (!input.empty() && (input.front() & 1)) address = std::string(kPageOrigin);
  if (!input.empty()) input.remove_prefix(1);
  address.append(input);

  const site::SiteTable& table = site::embedded_site();
  CountingRandom random;
  const site::PageAnswer answer = site::answer_page_request(table, kContentPolicy, kPageOrigin, random, address);
  for (const auto& [name, value] : answer.headers) {
    require(value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos, "a header value is one line", value);
  }
  if (answer.status != 200) {
    require(answer.status == 404 || answer.status == 500, "a failure is 404 or 500", std::to_string(answer.status));
    return 0;
  }
  const std::string name = site::request_name(site::request_path(address, kPageOrigin));
  for (const std::string& key : {site::key_of(name), site::key_of(name + ".html"), site::key_of(name + "/index.html"),
                                 site::key_of("index.html")}) {
    auto stored = site::read_file(table, key);
    if (!stored) continue;
    if (!key.ends_with(".html")) {
      require(answer.body == *stored, "a file's body is the stored file", key);
    } else {
      CountingRandom again;
      const auto doc = site::edit_document(utf8::repair(*stored), kContentPolicy, table.script_digests,
                                           table.inline_digests_of(key), again);
      require(answer.body == doc.body, "a document's body is the stored text with its nonces", key);
    }
    return 0;
  }
  require(false, "a 200 answer has a stored file behind it", address);
  return 0;
}
