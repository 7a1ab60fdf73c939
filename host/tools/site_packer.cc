// site-packer: turns a built web site into the program's site table.
//
//   site-packer SITE_FOLDER TABLE_SOURCE BLOB [CACHE_FOLDER]
//
// Writes the generated C++ source and the blob of compressed streams it
// includes. Either file is rewritten only when its content changes, so an
// unchanged site costs no recompilation.
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <thread>

#include "tools/site_pack.h"

namespace {

namespace fs = std::filesystem;

void write_if_changed(const fs::path& path, const std::string& bytes) {
  if (fs::exists(path)) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    if (s.str() == bytes) return;
  }
  fs::create_directories(path.parent_path());
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: site-packer SITE_FOLDER TABLE_SOURCE BLOB [CACHE_FOLDER]\n");
    return 2;
  }
  try {
    using namespace vorn::site::pack;
    fs::path blob_path = fs::absolute(argv[3]);
    PackedSite site = pack(read_site(argv[1]), argc == 5 ? fs::path(argv[4]) : fs::path(),
                           std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
    // The blob first: the source names its digest, so it changes with it.
    write_if_changed(blob_path, blob(site));
    write_if_changed(argv[2], table_source(site, blob_path));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "site-packer: %s\n", e.what());
    return 1;
  }
}
