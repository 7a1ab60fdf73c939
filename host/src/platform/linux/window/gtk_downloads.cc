// WebKit writes a download it is allowed to overwrite by replacing the
// destination (through a temporary of its own) and then renaming
// "{destination}.wkdownload", created exclusively, onto it. Its destination
// here is "{name}.part", created exclusively beside the name the core took,
// so it replaces only files of this download; the finished file then takes
// the name with one rename, replacing the empty file that held it.
#include "platform/linux/window/gtk_downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/fatal.h"

namespace vorn::platform {

namespace {

// One download, from its start until WebKit lets go of it.
struct Download {
  WindowEvents* events = nullptr;
  // The document of the web view that started it.
  std::string page;
  // Set once the core has given a name and its temporary exists.
  std::filesystem::path target, part;
  bool failed = false;
};

Download& state_of(WebKitDownload* download) {
  return *static_cast<Download*>(g_object_get_data(G_OBJECT(download), "vorn-download"));
}

void report(const std::filesystem::path& target, const char* what) {
  std::fprintf(stderr, "a download was not saved as %s: %s\n", target.c_str(), what);
}

// Removes the temporary and the empty file that held the name, so that a
// download that did not complete leaves nothing behind. A file at the name
// that is not empty is not this download's placeholder and stays.
void discard(Download& d) {
  if (d.target.empty()) return;
  if (!d.part.empty()) ::unlink(d.part.c_str());
  struct stat info {};
  if (::lstat(d.target.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) ::unlink(d.target.c_str());
  d.target.clear();
}

// Creates the temporary exclusively; false when anything is at its path.
bool create_exclusively(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The bytes of a finished download on disk before the file takes its name.
bool flush_to_disk(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// WebKit reports a download whose connection closed early as finished. With
// the length announced and the body not encoded, fewer bytes than announced
// mean the file is cut short.
bool cut_short(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (response == nullptr) return false;
  const guint64 announced = webkit_uri_response_get_content_length(response);
  if (announced == 0) return false;
  if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
    const char* encoding = soup_message_headers_get_one(headers, "Content-Encoding");
    if (encoding != nullptr && g_ascii_strcasecmp(encoding, "identity") != 0) return false;
  }
  return webkit_download_get_received_data_length(download) < announced;
}

gboolean decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
  Download& d = state_of(download);
  auto target = d.events->download(d.page, suggested != nullptr ? suggested : "");
  if (!target) {
    webkit_download_cancel(download);
    return TRUE;
  }
  d.target = std::move(*target);
  d.part = d.target;
  d.part += ".part";
  if (!create_exclusively(d.part)) {
    report(d.target, "its temporary file exists");
    d.part.clear();  // another save's
    discard(d);
    webkit_download_cancel(download);
    return TRUE;
  }
  // Overwriting is allowed only for the temporary this download just made;
  // it must be allowed before the destination is set to take effect.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, d.part.c_str());
  return TRUE;
}

void failed(WebKitDownload* download, GError* error, gpointer) {
  Download& d = state_of(download);
  d.failed = true;
  if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    if (d.target.empty()) {
      std::fprintf(stderr, "a download failed: %s\n", error->message);
    } else {
      report(d.target, error->message);
    }
  }
  discard(d);
}

// Emitted after `failed` too.
void finished(WebKitDownload* download, gpointer) {
  Download& d = state_of(download);
  if (d.failed || d.target.empty()) return;
  if (cut_short(download)) {
    report(d.target, "the connection ended before the whole file arrived");
    discard(d);
    return;
  }
  if (!flush_to_disk(d.part) || ::rename(d.part.c_str(), d.target.c_str()) != 0) {
    report(d.target, std::strerror(errno));
    discard(d);
    return;
  }
  d.target.clear();
}

void started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* d = new Download;
  d->events = static_cast<WindowEvents*>(data);
  // Asked now: once the download runs, the web view may have moved on.
  if (WebKitWebView* view = webkit_download_get_web_view(download)) {
    if (const gchar* uri = webkit_web_view_get_uri(view)) d->page = uri;
  }
  g_object_set_data_full(G_OBJECT(download), "vorn-download", d, [](gpointer p) { delete static_cast<Download*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(guarded<decide_destination>), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(guarded<failed>), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(guarded<finished>), nullptr);
}

}  // namespace

void take_downloads(WebKitWebContext* context, WindowEvents& events) {
  g_signal_connect(context, "download-started", G_CALLBACK(guarded<started>), &events);
}

}  // namespace vorn::platform
