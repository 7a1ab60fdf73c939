// The site packer's work, apart from its command line: reading a built web
// site, compressing each distinct content once, computing the digest sources
// of its scripts, and writing the generated table.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::site::pack {

struct SourceFile {
  std::string key;    // "/" + the path inside the site folder, segments joined by "/"
  std::string bytes;
};

struct PackedSite {
  std::vector<std::string> keys;          // ascending
  std::vector<std::size_t> stream_of;     // for each key, its index in streams
  std::vector<std::string> streams;       // one brotli stream per distinct content
  std::vector<std::string> script_digests;  // every ".js" and ".mjs" file, ascending
  // For each HTML document, the digests of its inline scripts in document order.
  std::vector<std::pair<std::string, std::vector<std::string>>> inline_digests;
};

// Every regular file under the folder, keyed and in ascending key order.
std::vector<SourceFile> read_site(const std::filesystem::path& folder);

// "'sha256-" + base64 of the SHA-256 digest of the bytes + "'".
std::string digest_source(std::string_view bytes);

// The contents of the script elements of an HTML document that have content,
// in document order; elements inside comments are not scripts.
std::vector<std::string_view> inline_scripts(std::string_view html);

// One brotli stream at quality 11 with a 4 MiB window.
std::string compress(std::string_view bytes);

// Packs the files. With a cache folder, a compressed stream is looked up there
// by the content's hash before compressing, and stored there afterwards.
// Compression runs on up to `threads` threads.
PackedSite pack(const std::vector<SourceFile>& files, const std::filesystem::path& cache, unsigned threads);

// The C++ source of the table: defines vorn::site::embedded_site() over the
// streams laid end to end in the blob file at `blob_path`.
std::string table_source(const PackedSite& site, const std::filesystem::path& blob_path);
std::string blob(const PackedSite& site);

}  // namespace vorn::site::pack
