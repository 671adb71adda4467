// The QZT file of a BMP: the checks of the BMP's figures against the QZT fields, the header of
// the file, and the whole file made in memory for the export plug-in and the public encoder.
// qzt's compress run (bitmap/qzt_compress.cpp) writes the same bytes from a mapped file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bmp_input.h"
#include "qzt_format.h"
#include "qzt.h"

// Whether a QZT file can hold the BMP of these figures, file_size bytes long: width_negative;
// too_large_for_qzt when the row length, the height or the body (the headers and the rows)
// exceed the 32-bit fields; rows_cut_short when the file ends before its last pixel row; or ok.
qzt_result qzt_fit_status(const bmp_figures &g, uint64_t file_size);

// The header of the QZT file of a BMP that passed qzt_fit_status, storing a name of name_len
// bytes, with data_len bytes of pixel data: the coded stream (escape its escape byte), or the
// rows stored (escape 0).
qzt_header qzt_header_of(const bmp_figures &g, const color_info &colors, size_t name_len, bool stored,
                         uint8_t escape, uint64_t data_len);

// The whole QZT file of the BMP in `bmp`, storing `base_name`: the statuses of read_bmp and
// qzt_fit_status, and no_memory.
qzt_result qzt_of_bmp(std::span<const uint8_t> bmp, const std::string &base_name, std::vector<uint8_t> &out);
