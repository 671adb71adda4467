// lumsen's print spooler on Windows: the spooler operations are the winspool calls they are
// named after.
#include "platform.h"

#include <windows.h>

namespace {

uint32_t get_profile_string(const char *section, const char *key, const char *fallback, char *buf,
                            uint32_t size) {
  return GetProfileStringA(section, key, fallback, buf, size);
}

int open_printer(const char *name, printer_handle *out, void *defaults) {
  HANDLE h = nullptr;
  BOOL ok = OpenPrinterA(const_cast<char *>(name), &h, static_cast<PRINTER_DEFAULTSA *>(defaults));
  *out = ok ? h : nullptr;
  return ok;
}

uint32_t start_doc_printer(printer_handle h, uint32_t level, const doc_info_1 *doc) {
  DOC_INFO_1A info;
  info.pDocName = const_cast<char *>(doc->doc_name);
  info.pOutputFile = const_cast<char *>(doc->output_file);
  info.pDatatype = const_cast<char *>(doc->datatype);
  return StartDocPrinterA(h, level, reinterpret_cast<BYTE *>(&info));
}

int write_printer(printer_handle h, const void *data, uint32_t count, uint32_t *written) {
  DWORD n = 0;
  BOOL ok = WritePrinter(h, const_cast<void *>(data), count, &n);
  *written = n;
  return ok;
}

int end_doc_printer(printer_handle h) { return EndDocPrinter(h); }
int close_printer(printer_handle h) { return ClosePrinter(h); }
int abort_printer(printer_handle h) { return AbortPrinter(h); }
uint32_t get_last_error() { return GetLastError(); }

const spooler winspool = {get_profile_string, open_printer, start_doc_printer, write_printer,
                          end_doc_printer,    close_printer, abort_printer,   get_last_error};

}  // namespace

const spooler &system_spooler() { return winspool; }
