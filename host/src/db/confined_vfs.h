// The host's own SQLite VFS: every database file that SQL opens by name (the
// ledger, an attached database, the target of VACUUM INTO, and the journal,
// write-ahead log and super-journal beside each) must lie inside a folder the
// host confined its databases to. Temporary files and in-memory databases
// have no name and stay allowed. A name carrying the URI parameter "modeof"
// is refused as well, wherever that names: the lower layer would look at the
// file it names.
//
// The check sits in the file layer because SQL can name a file in ways no
// statement check sees (a bound parameter in ATTACH ? AS x, a file: URI).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vorn::db {

// The name the VFS is registered under; the ledger is opened with it.
inline constexpr char kConfinedVfs[] = "confined";

// On its first call, registers the VFS as SQLite's default, wrapping the
// platform's default VFS, and unregisters every other VFS that opens files
// by name, so that a "?vfs=" URI parameter cannot select a way around it.
// Then adds `folder` (which must exist) to the folders whose files may be
// opened: in the program that is the one application-data folder. Fails with
// a short text when the VFS cannot be installed or the folder not resolved;
// nothing is opened then. Thread-safe.
std::expected<void, std::string> confine_database_files(const std::filesystem::path& folder);

}  // namespace vorn::db
