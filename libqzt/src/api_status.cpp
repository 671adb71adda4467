// The public interface's version calls and the texts of its results.
#include "api_status.h"

#include "qzt.h"

namespace {

// Indexed by the numeric value of qzt_result, so the order must follow the enum; a text inserted
// midway would shift the meaning of those after it.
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

// A string literal joined at compile time from the three version numbers, so the caller must not
// free it.
const char *qzt_version_text(void) { return QZT_VERSION_TEXT; }

// The cast to unsigned lets one comparison refuse both ends: -1 becomes a huge index, and 23, one
// past the last text, also gives "unknown result".
const char *qzt_result_text(qzt_result result) {
  const auto i = static_cast<unsigned>(result);
  return i < sizeof texts / sizeof texts[0] ? texts[i] : "unknown result";
}
