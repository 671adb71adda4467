// The compress run: one BMP file in, one QZT file out.
#pragma once

// Writes the QZT file `output` from the BMP file `input`, storing `base_name` as the name to
// restore; every failure ends the process.
void write_qzt(const char *input, const char *output, const char *base_name);
