#include "platform/linux/cups_spooler.h"

#include <sys/socket.h>

#include <cups/cups.h>

#include <memory>
#include <string>

namespace vorn::platform {

namespace {

// How long a connection attempt to the scheduler may take.
constexpr int kConnectTimeoutMs = 30000;

struct HttpCloser {
  void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;

// A connection of our own, so that every path can release it; CUPS's shared
// per-thread connection would stay open on the pool thread.
Http connect_scheduler() {
  return Http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectTimeoutMs,
                           nullptr));
}

struct DestsDeleter {
  int count;
  void operator()(cups_dest_t* dests) const { cupsFreeDests(count, dests); }
};

struct CupsJob {
  Http http;
  std::string queue;  // the queue's name as the scheduler spells it
  int job_id = 0;
  bool document_open = false;  // started and not yet finished
  bool finished = false;       // handed to the printer
};

CupsJob& job_of(PrinterHandle h) { return *reinterpret_cast<CupsJob*>(h); }

std::uint32_t last_error() { return windows_error_from_ipp(cupsLastError()); }

}  // namespace

std::uint32_t windows_error_from_ipp(int ipp_status) {
  switch (ipp_status) {
    case IPP_STATUS_ERROR_NOT_FOUND:
      return kErrorInvalidPrinterName;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
      return kErrorAccessDenied;
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
      return kErrorServerUnavailable;
    default:
      return kErrorGeneralFailure;
  }
}

std::expected<std::vector<std::optional<std::string>>, std::uint32_t> CupsPrinterList::printer_names() const {
  Http http = connect_scheduler();
  if (!http) return std::unexpected(kErrorServerUnavailable);
  cups_dest_t* raw = nullptr;
  const int count = cupsGetDests2(http.get(), &raw);
  std::unique_ptr<cups_dest_t, DestsDeleter> dests(raw, DestsDeleter{count});
  if (count <= 0) {
    // A scheduler with no queues answers "not found"; that is an empty list.
    const ipp_status_t status = cupsLastError();
    if (status <= IPP_STATUS_OK_EVENTS_COMPLETE || status == IPP_STATUS_ERROR_NOT_FOUND) {
      return std::vector<std::optional<std::string>>{};
    }
    return std::unexpected(windows_error_from_ipp(status));
  }
  std::vector<std::optional<std::string>> names;
  names.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const char* name = raw[i].name;
    names.push_back(name ? std::optional<std::string>(name) : std::nullopt);
  }
  return names;
}

std::expected<PrinterHandle, std::uint32_t> CupsSpooler::open_printer(std::string_view name) {
  auto job = std::make_unique<CupsJob>();
  job->http = connect_scheduler();
  if (!job->http) return std::unexpected(kErrorServerUnavailable);
  const std::string wanted(name);
  cups_dest_t* dest = cupsGetNamedDest(job->http.get(), wanted.c_str(), nullptr);
  if (dest == nullptr) {
    const ipp_status_t status = cupsLastError();
    return std::unexpected(status <= IPP_STATUS_OK_EVENTS_COMPLETE ? kErrorInvalidPrinterName
                                                                    : windows_error_from_ipp(status));
  }
  std::unique_ptr<cups_dest_t, DestsDeleter> owned(dest, DestsDeleter{1});
  // CUPS reads "queue/instance" as an lpoptions instance of another queue;
  // no queue is named so, and printing must not reach a different printer.
  if (dest->instance != nullptr || dest->name == nullptr) return std::unexpected(kErrorInvalidPrinterName);
  job->queue = dest->name;
  return reinterpret_cast<PrinterHandle>(job.release());
}

SpoolStatus CupsSpooler::start_document(PrinterHandle h, std::string_view doc_name, std::string_view data_type) {
  CupsJob& job = job_of(h);
  if (data_type != "RAW") return std::unexpected(kErrorInvalidDatatype);
  const std::string title(doc_name);
  job.job_id = cupsCreateJob(job.http.get(), job.queue.c_str(), title.c_str(), 0, nullptr);
  if (job.job_id == 0) return std::unexpected(last_error());
  // The job's one and only document; its data follows in write().
  if (cupsStartDocument(job.http.get(), job.queue.c_str(), job.job_id, title.c_str(), CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE) {
    return std::unexpected(last_error());
  }
  job.document_open = true;
  return {};
}

SpoolStatus CupsSpooler::start_page(PrinterHandle) { return {}; }

WriteResult CupsSpooler::write(PrinterHandle h, std::span<const std::uint8_t> data) {
  CupsJob& job = job_of(h);
  if (!job.document_open) return {.ok = false, .taken = 0, .error = kErrorGeneralFailure};
  // CUPS writes the whole buffer or fails.
  if (cupsWriteRequestData(job.http.get(), reinterpret_cast<const char*>(data.data()), data.size()) !=
      HTTP_STATUS_CONTINUE) {
    return {.ok = false, .taken = 0, .error = last_error()};
  }
  return {.ok = true, .taken = static_cast<std::uint32_t>(data.size()), .error = 0};
}

SpoolStatus CupsSpooler::end_page(PrinterHandle) { return {}; }

SpoolStatus CupsSpooler::end_document(PrinterHandle h) {
  CupsJob& job = job_of(h);
  if (!job.document_open) return std::unexpected(kErrorGeneralFailure);
  job.document_open = false;
  // Errors about the queue (removed, rejecting jobs) surface here, when the
  // scheduler answers the whole request.
  const ipp_status_t status = cupsFinishDocument(job.http.get(), job.queue.c_str());
  if (status > IPP_STATUS_OK_EVENTS_COMPLETE) return std::unexpected(windows_error_from_ipp(status));
  job.finished = true;
  return {};
}

void CupsSpooler::close_printer(PrinterHandle h) {
  std::unique_ptr<CupsJob> job(&job_of(h));
  // The job's connection may be stuck inside an unfinished request, so a
  // job that never reached the printer is cancelled over a fresh one.
  job->http.reset();
  if (job->job_id != 0 && !job->finished) {
    if (Http http = connect_scheduler()) cupsCancelJob2(http.get(), job->queue.c_str(), job->job_id, 0);
  }
}

}  // namespace vorn::platform
