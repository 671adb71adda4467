// lumsen's print spooler on POSIX systems: the spooler operations mapped onto CUPS. The default
// printer is CUPS's default destination; opening a printer fails for a destination CUPS does not
// know; a document is a CUPS job created with the name "mirtal", whose blocks are streamed to the
// server in the raw format as they come; ending finishes the document and asks the scheduler
// for the job's state, aborting cancels the job. Error codes are CUPS's last error.
#include "platform.h"

#include <cups/cups.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// An open printer: a destination CUPS knows, and the job started on it, if any. The job's one
// document is opened with the first block, as CUPS refuses an empty document.
struct cups_printer {
  std::string name;
  int job_id = 0;  // 0: no job
  std::string doc_name;
  std::string format;
  bool document_open = false;
};

// An error of this layer's own that get_last_error gives instead of CUPS's last one: set when
// the scheduler answered but the job did not survive; 0 otherwise.
uint32_t own_error = 0;

// The open printers; a handle is the address of one of them.
std::vector<std::unique_ptr<cups_printer>> open_printers;

cups_printer *find_printer(printer_handle h) {
  for (auto &p : open_printers)
    if (p.get() == h) return p.get();
  return nullptr;
}

uint32_t copy_text(const char *text, char *buf, uint32_t size) {
  if (size == 0) return 0;
  size_t n = strnlen(text, size - 1);
  memcpy(buf, text, n);
  buf[n] = '\0';
  return static_cast<uint32_t>(n);
}

// Only the default printer entry exists: the name of CUPS's default destination.
uint32_t get_profile_string(const char *section, const char *key, const char *fallback, char *buf,
                            uint32_t size) {
  if (strcmp(section, "windows") != 0 || strcmp(key, "device") != 0) return copy_text(fallback, buf, size);
  cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  uint32_t n = copy_text(dest ? dest->name : fallback, buf, size);
  cupsFreeDests(dest ? 1 : 0, dest);
  return n;
}

int open_printer(const char *name, printer_handle *out, void *) {
  own_error = 0;
  *out = nullptr;
  cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name, nullptr);
  if (!dest) return 0;
  cupsFreeDests(1, dest);
  auto p = std::make_unique<cups_printer>();
  p->name = name;
  *out = p.get();
  open_printers.push_back(std::move(p));
  return 1;
}

// Creates the job; its document follows through write_printer. Only level 1 without an output
// file exists here.
uint32_t start_doc_printer(printer_handle h, uint32_t level, const doc_info_1 *doc) {
  own_error = 0;
  cups_printer *p = find_printer(h);
  if (!p || p->job_id || level != 1 || doc->output_file) return 0;
  int job_id = cupsCreateJob(CUPS_HTTP_DEFAULT, p->name.c_str(), doc->doc_name, 0, nullptr);
  if (job_id <= 0) return 0;
  p->job_id = job_id;
  p->doc_name = doc->doc_name;
  p->format = strcmp(doc->datatype, "RAW") == 0 ? CUPS_FORMAT_RAW : doc->datatype;
  p->document_open = false;
  return static_cast<uint32_t>(job_id);
}

int write_printer(printer_handle h, const void *data, uint32_t count, uint32_t *written) {
  own_error = 0;
  *written = 0;
  cups_printer *p = find_printer(h);
  if (!p || !p->job_id) return 0;
  if (!p->document_open) {
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, p->name.c_str(), p->job_id, p->doc_name.c_str(),
                          p->format.c_str(), 1) != HTTP_STATUS_CONTINUE)
      return 0;
    p->document_open = true;
  }
  if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, static_cast<const char *>(data), count) !=
      HTTP_STATUS_CONTINUE)
    return 0;
  *written = count;
  return 1;
}

bool succeeded(ipp_status_t status) { return status <= IPP_STATUS_OK_EVENTS_COMPLETE; }

// A request about the printer's current job: printer-uri, job-id and the user.
ipp_t *job_request(ipp_op_t op, const cups_printer &p) {
  ipp_t *request = ippNewRequest(op);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", p.name.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", p.job_id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return request;
}

// Closes a job that got no document: nothing is left to print, and CUPS ends the job.
bool close_job(const cups_printer &p) {
  ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, job_request(IPP_OP_CLOSE_JOB, p), "/jobs/"));
  return succeeded(cupsLastError());
}

// Asks the scheduler, in a request of its own, for the state of the job whose document was
// just finished: the job counts as handed over only when the scheduler answers and has neither
// cancelled nor aborted it. A job that ended in such a state gives job_ended_error.
bool job_confirmed(const cups_printer &p) {
  ipp_t *request = job_request(IPP_OP_GET_JOB_ATTRIBUTES, p);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "job-state");
  ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/");
  bool ok = response && succeeded(cupsLastError());
  if (ok) {
    ipp_attribute_t *state = ippFindAttribute(response, "job-state", IPP_TAG_ENUM);
    int value = state ? ippGetInteger(state, 0) : 0;
    if (!state || value == IPP_JSTATE_CANCELED || value == IPP_JSTATE_ABORTED) {
      own_error = IPP_STATUS_ERROR_JOB_CANCELED;
      ok = false;
    }
  }
  ippDelete(response);
  return ok;
}

// The end of the document counts only when the scheduler answered the request that finished
// it (the status returned and the last error both say so) and then confirms the job: the
// value returned alone may be left over from an earlier answer when none came.
bool document_finished(const cups_printer &p) {
  ipp_status_t status = cupsFinishDocument(CUPS_HTTP_DEFAULT, p.name.c_str());
  return succeeded(status) && succeeded(cupsLastError()) && job_confirmed(p);
}

int end_doc_printer(printer_handle h) {
  own_error = 0;
  cups_printer *p = find_printer(h);
  if (!p || !p->job_id) return 0;
  bool ok = p->document_open ? document_finished(*p) : close_job(*p);
  if (ok) p->job_id = 0;
  p->document_open = false;
  return ok;
}

int close_printer(printer_handle h) {
  own_error = 0;
  for (auto it = open_printers.begin(); it != open_printers.end(); ++it) {
    if (it->get() == h) {
      open_printers.erase(it);
      return 1;
    }
  }
  return 0;
}

// Cancels the job. The default connection may be in the middle of sending the document, so the
// cancel request goes through a connection of its own.
int abort_printer(printer_handle h) {
  own_error = 0;
  cups_printer *p = find_printer(h);
  if (!p || !p->job_id) return 0;
  http_t *http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              30000, nullptr);
  if (!http) return 0;
  ipp_status_t status = cupsCancelJob2(http, p->name.c_str(), p->job_id, 0);
  httpClose(http);
  p->job_id = 0;
  return succeeded(status);
}

uint32_t get_last_error() { return own_error ? own_error : static_cast<uint32_t>(cupsLastError()); }

const spooler cups_spooler = {get_profile_string, open_printer, start_doc_printer, write_printer,
                              end_doc_printer,    close_printer, abort_printer,   get_last_error};

}  // namespace

const spooler &system_spooler() { return cups_spooler; }
