// -d: a QZT file back to its BMP, or any other file through the import plug-ins.
#pragma once

#include <string>

#include "qzt_shared.h"
#include "qzt_status.h"

// Does the whole -d work for the file. On success `written` is the name to confirm with
// "-> name", or empty when the run confirms nothing (a stored QZT file). A failure leaves no
// output file.
// Other files go to the import plug-ins, with the options' program path; the lines their run
// has for standard output go to `lines` (when given), printed by the caller.
qzt_outcome qzt_restore(const char *name, std::string &written, const qzt_options &options = {},
                        std::string *lines = nullptr);

// The status that refuses a stored name as an output name in the current directory, or ok when
// it can be used: it must be a plain file name.
qzt_status unsafe_stored_name(const char *name);
