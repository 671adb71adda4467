// The table of qzt's statuses: exit status and message form of each. The messages are printed
// as they stand, "tranform" and "fined" included: scripts match on them.
#include "qzt_status.h"

#include <iterator>

namespace {

// One row per status. Lookups go by position, so the status field is read only by the compile-time
// check below.
struct status_entry {
  qzt_status status;
  // Not unique to a status: cannot_read and not_found both end with 1, and every damaged-content
  // status with 13, so a status cannot be worked back from the exit status.
  int exit;
  // "%1", "%2" and "%3" stand for the outcome's subject, second and third text.
  const char *form;
};

// A new status needs a row here at the same place as in the enum. A form with "%1" relies on the
// caller passing a subject to fail(): without one, header_cut_short would print "\n: the QZT
// header is cut short!\n". The forms of exists and export_failed carry no line end.
constexpr status_entry status_table[] = {
    {qzt_status::ok, 0, ""},
    {qzt_status::cannot_read, 1, "\nCannot open the file to read!\n"},
    {qzt_status::not_bmp, 2, "\nNot a BMP file!\n"},
    {qzt_status::no_memory, 3, "\nCannot get memory!\n"},
    {qzt_status::cannot_write, 4, "\nCannot open a file to write!\n"},
    {qzt_status::not_understood, 5, "\nCannot understand this file!\n"},
    {qzt_status::no_bounding_box, 6, "\nBoundingBox is not found!\n"},
    {qzt_status::not_epsf, 7, "\nNot EPSF with a binary header!\n"},
    {qzt_status::plugin_failed, 8, "\nplug-in fails to tranform the graphic file!\n"},
    {qzt_status::compressed_bmp, 9, "\nCannot treat a compressed BMP file!\n"},
    {qzt_status::bad_parameter, 10, "\nBad parameter!\n"},
    {qzt_status::not_found, 1, "%1 is not found!\n"},
    {qzt_status::exists, 5, "%1 already exists!"},
    {qzt_status::cannot_create, 6, "Cannot create %1!\n"},
    {qzt_status::rename_failed, 4, "Cannot rename %1 to %2!\nOriginal file -> %3\n"},
    {qzt_status::same_as_input, 4, "\nInput and output are the same file!\n"},
    {qzt_status::file_too_long, 10, "\nThe file name is too long (at most 511 characters)!\n"},
    {qzt_status::bb_name_too_long, 10, "\nThe .bb file name is too long (at most 255 characters)!\n"},
    {qzt_status::base_name_too_long, 10, "\nThe base name is too long (at most 255 characters)!\n"},
    {qzt_status::output_name_too_long, 10, "\nThe output name is too long (at most 255 characters)!\n"},
    {qzt_status::no_export_plugin, 11, "Cannot fined ABC output plug_in for %1.\n"},
    {qzt_status::depth_not_supported, 11, "Cannot support %1 bit color.\n"},
    {qzt_status::export_failed, 12, "Cannot transform into %1"},
    {qzt_status::header_cut_short, 13, "\n%1: the QZT header is cut short!\n"},
    {qzt_status::stored_name_unended, 13, "\n%1: the stored name has no end within 256 bytes!\n"},
    {qzt_status::stored_name_cut_short, 13, "\n%1: the file is cut short inside the stored name!\n"},
    {qzt_status::stored_name_empty, 13, "\n%1: the stored name is empty!\n"},
    {qzt_status::stored_name_not_plain, 13, "\n%1: the stored name is not a plain file name!\n"},
    {qzt_status::stored_name_plugin, 13, "\n%1: the stored name is the name of a plug-in!\n"},
    {qzt_status::stored_name_control, 13, "\n%1: the stored name holds a control character!\n"},
    {qzt_status::header_past_end, 13, "\n%1: the header points past the end of the file!\n"},
    {qzt_status::header_larger_than_body, 13, "\n%1: the header is larger than the body!\n"},
    {qzt_status::stored_rows_do_not_fit, 13, "\n%1: the stored rows do not fit the body!\n"},
    {qzt_status::coded_rows_short, 13, "\n%1: the coded rows end too early!\n"},
    {qzt_status::coded_rows_repeat_first, 13, "\n%1: the coded rows begin with a repeat!\n"},
    {qzt_status::too_large_for_bmp, 13, "\n%1: the picture is too large for a BMP file!\n"},
    // Compress mode: the input's name is printed already, on the line above.
    {qzt_status::width_negative, 13, "\nThe width is negative!\n"},
    {qzt_status::too_large_for_qzt, 13, "\nThe picture is too large for a QZT file!\n"},
    {qzt_status::rows_cut_short, 13, "\nThe file ends before its last pixel row!\n"},
    {qzt_status::bmp_headers_cut_short, 13, "\nThe BMP headers are cut short!\n"},
    {qzt_status::bmp_size_zero, 13, "\nThe BMP headers give a file size of 0!\n"},
    {qzt_status::usage, 14, ""},
};

// The table is indexed by the status: each row must sit at its own value.
constexpr bool table_in_order() {
  // Finds a row that is swapped, doubled or left out in the middle: without the no_memory row,
  // index 3 would hold cannot_write, whose value is 4.
  for (size_t i = 0; i < std::size(status_table); i++)
    if (static_cast<size_t>(status_table[i].status) != i) return false;
  // The loop cannot see rows missing at the end, so the count is compared too: usage has the value
  // 41 and the table 42 rows. This works only while usage stays the last enumerator; one added
  // after it without a row would pass unnoticed.
  return static_cast<size_t>(qzt_status::usage) + 1 == std::size(status_table);
}
static_assert(table_in_order(), "status_table must list every status in enum order");

// There is no range check: `s` must be one of the named enumerators, for which the assertion above
// guarantees a row.
const status_entry &entry_of(qzt_status s) { return status_table[static_cast<size_t>(s)]; }

}  // namespace

int exit_status(qzt_status s) { return entry_of(s).exit; }

// Builds the text in one pass over the status's form. For rename_failed with the texts a, b and c
// it gives "Cannot rename a to b!\nOriginal file -> c\n".
std::string status_message(const qzt_outcome &o) {
  std::string out;
  for (const char *p = entry_of(o.status).form; *p; p++) {
    // Reading p[1] stays inside the form, since after its last character comes the terminating
    // null. A '%' without a digit from 1 to 3 behind it is copied as it stands.
    if (p[0] == '%' && p[1] >= '1' && p[1] <= '3') {
      // The inserted text is not scanned again, so a file named "%2" appears under just that name.
      // A text the outcome leaves empty adds nothing.
      out += p[1] == '1' ? o.subject : p[1] == '2' ? o.second : o.third;
      // Moves on to the digit; the loop's own step then passes it.
      p++;
    } else {
      out += *p;
    }
  }
  return out;
}

// Only QZT_OK becomes ok. The switch has no default, so a result without a case of its own leaves
// it and ends as not_understood.
qzt_status status_of(qzt_result r) {
  switch (r) {
    case QZT_OK: return qzt_status::ok;
    case QZT_ERROR_MEMORY: return qzt_status::no_memory;
    case QZT_ERROR_READ: return qzt_status::cannot_read;
    case QZT_ERROR_WRITE: return qzt_status::cannot_write;
    case QZT_ERROR_HEADER_CUT_SHORT: return qzt_status::header_cut_short;
    case QZT_ERROR_NAME_UNENDED: return qzt_status::stored_name_unended;
    case QZT_ERROR_NAME_CUT_SHORT: return qzt_status::stored_name_cut_short;
    case QZT_ERROR_BODY_PAST_END: return qzt_status::header_past_end;
    case QZT_ERROR_HEADERS_LARGER_THAN_BODY: return qzt_status::header_larger_than_body;
    case QZT_ERROR_STORED_ROWS_DO_NOT_FIT: return qzt_status::stored_rows_do_not_fit;
    // The coded rows of a QZT body, not to be confused with QZT_ERROR_BMP_ROWS_CUT_SHORT below,
    // which concerns the pixel rows of a BMP input.
    case QZT_ERROR_ROWS_CUT_SHORT: return qzt_status::coded_rows_short;
    case QZT_ERROR_REPEAT_AT_START: return qzt_status::coded_rows_repeat_first;
    case QZT_ERROR_TOO_LARGE_FOR_BMP: return qzt_status::too_large_for_bmp;
    case QZT_ERROR_BMP_HEADERS: return qzt_status::bmp_headers_cut_short;
    case QZT_ERROR_NOT_BMP: return qzt_status::not_bmp;
    case QZT_ERROR_COMPRESSED_BMP: return qzt_status::compressed_bmp;
    case QZT_ERROR_WIDTH_NEGATIVE: return qzt_status::width_negative;
    case QZT_ERROR_TOO_LARGE_FOR_QZT: return qzt_status::too_large_for_qzt;
    case QZT_ERROR_BMP_ROWS_CUT_SHORT: return qzt_status::rows_cut_short;
    case QZT_ERROR_NAME_TOO_LONG: return qzt_status::base_name_too_long;
    // These have no message of their own and share the general one, with exit status 5.
    case QZT_ERROR_NOT_QZT:
    case QZT_ERROR_ARGUMENT:
    case QZT_ERROR_SEQUENCE: break;
  }
  return qzt_status::not_understood;
}
