// The compress run: one BMP file in, one QZT file out.
#pragma once

#include "qzt_status.h"

// Writes the QZT file `output` from the BMP file `input`, storing `base_name` as the name to
// restore. A failure leaves no new file and any older file of that name as it was.
qzt_outcome write_qzt(const char *input, const char *output, const char *base_name);
