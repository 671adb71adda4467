// The compress run: one BMP file in, one QZT file out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bmp_input.h"
#include "qzt_codec.h"
#include "qzt_format.h"
#include "qzt_status.h"

// Writes the QZT file `output` from the BMP file `input`, storing `base_name` as the name to
// restore. A failure leaves no output file.
qzt_outcome write_qzt(const char *input, const char *output, const char *base_name);

// A QZT file made from a BMP held in memory, in the order it is written: the header, the stored
// name with its zero byte, the BMP's headers, then the pixel data (the coded stream, or the
// rows as stored).
struct qzt_pieces {
  uint8_t head[qzt_header_size] = {};
  std::span<const uint8_t> bmp_headers, data;
  coded_stream coded;  // holds the coded data
};

// Checks that the BMP's figures fit the QZT fields and that `bmp` holds all its pixel rows, then
// codes the rows: ok, width_negative, too_large_for_qzt or rows_cut_short.
qzt_status make_qzt_pieces(std::span<const uint8_t> bmp, const bmp_figures &g, const color_info &colors,
                           size_t name_len, qzt_pieces &out);

// The whole QZT file of the BMP in `bmp`, storing `base_name`: the statuses of read_bmp and
// make_qzt_pieces, and no_memory.
qzt_status qzt_of_bmp(std::span<const uint8_t> bmp, const std::string &base_name, std::vector<uint8_t> &out);
