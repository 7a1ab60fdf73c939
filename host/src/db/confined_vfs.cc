#include "db/confined_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "db/resolved_path.h"

namespace vorn::db {

namespace fs = std::filesystem;

namespace {

// The platform's default VFS that the host's VFS wraps. Written once, before
// the host's VFS is registered, and only read afterwards.
sqlite3_vfs* lower = nullptr;

// The folders that database files may lie in, each resolved.
class Folders {
 public:
  void add(fs::path folder) {
    std::lock_guard lock(mu_);
    if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) folders_.push_back(std::move(folder));
  }

  // Whether the file named by SQLite (UTF-8) lies inside one of the folders.
  // The path is resolved before the lock is taken; any failure refuses.
  bool allow(const char* name) noexcept {
    try {
      const std::u8string_view utf8(reinterpret_cast<const char8_t*>(name));
      const std::optional<fs::path> resolved = resolve_path(fs::path(utf8));
      if (!resolved) return false;
      std::lock_guard lock(mu_);
      return std::any_of(folders_.begin(), folders_.end(),
                         [&](const fs::path& folder) { return lies_inside(*resolved, folder); });
    } catch (...) {
      return false;
    }
  }

 private:
  std::mutex mu_;
  std::vector<fs::path> folders_;  // guarded by mu_
};

Folders& folders() {
  static Folders f;
  return f;
}

// Whether a database name carries the URI parameter "modeof". SQLite's Unix
// layer stats the file it names, wherever it lies, to copy its mode onto a
// new database, so the page could learn whether any file exists. Only a main
// database's name carries URI parameters; the check is the same on every
// system, although only the Unix layer reads the parameter.
bool names_a_mode_source(const char* name, int flags) {
  return (flags & SQLITE_OPEN_MAIN_DB) != 0 && sqlite3_uri_parameter(name, "modeof") != nullptr;
}

// A file without a name is a temporary file that the lower VFS names and
// deletes itself; every named file must pass the folder check. A refused
// open leaves no methods on the file, so SQLite does not close it.
int confined_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  if (name != nullptr && (names_a_mode_source(name, flags) || !folders().allow(name))) {
    file->pMethods = nullptr;
    return SQLITE_CANTOPEN;
  }
  return lower->xOpen(lower, name, file, flags, out_flags);
}

int confined_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  if (!folders().allow(name)) return SQLITE_IOERR_DELETE;
  return lower->xDelete(lower, name, sync_dir);
}

// The rest is the lower VFS's own work.
int pass_access(sqlite3_vfs*, const char* name, int flags, int* out) { return lower->xAccess(lower, name, flags, out); }
int pass_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return lower->xFullPathname(lower, name, size, out);
}
void* pass_dl_open(sqlite3_vfs*, const char* name) { return lower->xDlOpen(lower, name); }
void pass_dl_error(sqlite3_vfs*, int size, char* out) { lower->xDlError(lower, size, out); }
void (*pass_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return lower->xDlSym(lower, handle, symbol); }
void pass_dl_close(sqlite3_vfs*, void* handle) { lower->xDlClose(lower, handle); }
int pass_randomness(sqlite3_vfs*, int size, char* out) { return lower->xRandomness(lower, size, out); }
int pass_sleep(sqlite3_vfs*, int microseconds) { return lower->xSleep(lower, microseconds); }
int pass_current_time(sqlite3_vfs*, double* out) { return lower->xCurrentTime(lower, out); }
int pass_last_error(sqlite3_vfs*, int size, char* out) { return lower->xGetLastError(lower, size, out); }
int pass_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) { return lower->xCurrentTimeInt64(lower, out); }

// The VFS that keeps only memory databases ("memdb", for deserialised and
// shared in-memory databases) opens no file, so it may stay selectable.
constexpr std::string_view kMemoryVfs = "memdb";

// Registers the host's VFS as the default and unregisters every VFS that
// could open a file by name. Runs once; SQLite's result code.
int install() {
  static const int rc = [] {
    sqlite3_vfs* platform = sqlite3_vfs_find(nullptr);
    // The system-call hooks of version 3 are left out: they are C API only.
    if (platform == nullptr || platform->iVersion < 2) return SQLITE_ERROR;
    lower = platform;
    static sqlite3_vfs vfs{};
    vfs.iVersion = 2;
    vfs.szOsFile = platform->szOsFile;
    vfs.mxPathname = platform->mxPathname;
    vfs.zName = kConfinedVfs;
    vfs.xOpen = confined_open;
    vfs.xDelete = confined_delete;
    vfs.xAccess = pass_access;
    vfs.xFullPathname = pass_full_pathname;
    vfs.xDlOpen = pass_dl_open;
    vfs.xDlError = pass_dl_error;
    vfs.xDlSym = pass_dl_sym;
    vfs.xDlClose = pass_dl_close;
    vfs.xRandomness = pass_randomness;
    vfs.xSleep = pass_sleep;
    vfs.xCurrentTime = pass_current_time;
    vfs.xGetLastError = pass_last_error;
    vfs.xCurrentTimeInt64 = pass_current_time_int64;
    if (int r = sqlite3_vfs_register(&vfs, 1); r != SQLITE_OK) return r;

    std::vector<sqlite3_vfs*> others;
    for (sqlite3_vfs* v = sqlite3_vfs_find(nullptr); v != nullptr; v = v->pNext) {
      if (v != &vfs && std::string_view(v->zName) != kMemoryVfs) others.push_back(v);
    }
    for (sqlite3_vfs* v : others) {
      if (int r = sqlite3_vfs_unregister(v); r != SQLITE_OK) return r;
    }
    return SQLITE_OK;
  }();
  return rc;
}

}  // namespace

std::expected<void, std::string> confine_database_files(const fs::path& folder) {
  if (int rc = install(); rc != SQLITE_OK) {
    return std::unexpected(std::string("cannot install the database file layer: ") + sqlite3_errstr(rc));
  }
  std::optional<fs::path> resolved = resolve_path(folder);
  if (!resolved) {
    const std::u8string name = folder.u8string();
    return std::unexpected("cannot resolve the folder " + std::string(name.begin(), name.end()));
  }
  folders().add(std::move(*resolved));
  return {};
}

}  // namespace vorn::db
