// A QZT picture's rows one at a time for the desktop loaders, restored by libqzt's
// qzt_reader_write_bmp (the BMP file as `qzt -d` writes it, which this module cuts into its
// rows). libqzt 1.0.0's qzt_reader_read_rows stops with "coded rows cut short" on coded rows
// that end in a run longer than its decoding window, as most 600-dpi pages do (a white margin
// at the bottom); its BMP writer restores them all.
#pragma once

#include <cstdint>

#include <qzt.h>

// Called for each row in the file's order (index 0 is the file's first row: the bottom one
// unless info.top_down); false stops the restore.
using qzt_row_fn = bool (*)(void *context, uint32_t index, const uint8_t *row);

// Restores every row of a reader that has given none yet, through `row`, a buffer of
// info.row_bytes bytes. QZT_OK, the library's error (the rows before it were given), or
// QZT_ERROR_WRITE when on_row stopped.
qzt_result qzt_stream_rows(qzt_reader *reader, const qzt_info &info, uint8_t *row, qzt_row_fn on_row, void *context);
