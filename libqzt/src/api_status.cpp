// The public interface's version calls and the texts of its results.
#include "api_status.h"

#include "qzt.h"

namespace {

constexpr const char *texts[] = {
    "success",
    "invalid argument",
    "out of memory",
    "read error",
    "write error",
    "not a QZT file",
    "QZT header cut short",
    "stored name not ended within 256 bytes",
    "data ends within the stored name",
    "body past the end of the data",
    "BMP headers larger than the body",
    "stored rows do not fit the body",
    "coded rows cut short",
    "coded rows repeat a byte before the first",
    "picture too large for a BMP file",
    "BMP headers cut short or unreadable",
    "not a BMP file",
    "compressed BMP file",
    "negative BMP width",
    "picture too large for a QZT file",
    "BMP ends before its last pixel row",
    "stored name of 256 bytes or more",
    "no more rows to read, or an earlier error",
};

}  // namespace

unsigned qzt_version(void) { return QZT_VERSION_NUMBER; }

const char *qzt_version_text(void) { return QZT_VERSION_TEXT; }

const char *qzt_result_text(qzt_result result) {
  const auto i = static_cast<unsigned>(result);
  return i < sizeof texts / sizeof texts[0] ? texts[i] : "unknown result";
}

qzt_result result_of(qzt_status s) {
  switch (s) {
    case qzt_status::ok: return QZT_OK;
    case qzt_status::cannot_read: return QZT_ERROR_READ;
    case qzt_status::cannot_write: return QZT_ERROR_WRITE;
    case qzt_status::no_memory: return QZT_ERROR_MEMORY;
    case qzt_status::not_bmp: return QZT_ERROR_NOT_BMP;
    case qzt_status::compressed_bmp: return QZT_ERROR_COMPRESSED_BMP;
    case qzt_status::header_cut_short: return QZT_ERROR_HEADER_CUT_SHORT;
    case qzt_status::stored_name_unended: return QZT_ERROR_NAME_UNENDED;
    case qzt_status::stored_name_cut_short: return QZT_ERROR_NAME_CUT_SHORT;
    case qzt_status::header_past_end: return QZT_ERROR_BODY_PAST_END;
    case qzt_status::header_larger_than_body: return QZT_ERROR_HEADERS_LARGER_THAN_BODY;
    case qzt_status::stored_rows_do_not_fit: return QZT_ERROR_STORED_ROWS_DO_NOT_FIT;
    case qzt_status::coded_rows_short: return QZT_ERROR_ROWS_CUT_SHORT;
    case qzt_status::coded_rows_repeat_first: return QZT_ERROR_REPEAT_AT_START;
    case qzt_status::too_large_for_bmp: return QZT_ERROR_TOO_LARGE_FOR_BMP;
    case qzt_status::width_negative: return QZT_ERROR_WIDTH_NEGATIVE;
    case qzt_status::too_large_for_qzt: return QZT_ERROR_TOO_LARGE_FOR_QZT;
    case qzt_status::rows_cut_short: return QZT_ERROR_BMP_ROWS_CUT_SHORT;
    case qzt_status::bmp_headers_cut_short: return QZT_ERROR_BMP_HEADERS;
    default: return QZT_ERROR_ARGUMENT;
  }
}
