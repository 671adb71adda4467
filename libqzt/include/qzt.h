/* qzt.h: the public C interface of libqzt, the library of the QZT compressed bitmap format.
 *
 * A QZT file holds a BMP picture losslessly: a 32-byte header, the BMP's file name (stored to
 * restore it under), the BMP's own headers and palette unchanged, then the pixel rows, coded
 * or stored. This header is the whole interface: C99 and C++ alike, opaque handles, named
 * results with texts, no global state. Calls on different handles may run on different threads
 * at the same time; one handle is used by one thread at a time. The library never prints, never
 * ends the process and allocates nothing from a size that the input has not shown to be real:
 * memory sources are checked against their length, callback sources grow their buffers only as
 * the bytes arrive, and the rows go into the caller's own buffer.
 *
 * Reading:   qzt_reader_from_memory or qzt_reader_from_callback, qzt_reader_info, then
 *            qzt_reader_read_rows (row by row) or qzt_reader_read_image (all rows at once), or
 *            qzt_reader_write_bmp (the BMP file the QZT file was made from); qzt_reader_free.
 * Writing:   qzt_encoder_new, qzt_encoder_set_threads, then qzt_compress_bmp (a BMP file in
 *            memory) or qzt_compress_rows (pixel rows with their palette and resolution), each
 *            into a write callback; qzt_encoder_free. The bytes are those the qzt program writes.
 */
#ifndef QZT_H
#define QZT_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(QZT_SHARED)
#  if defined(QZT_BUILDING)
#    define QZT_API __declspec(dllexport)
#  else
#    define QZT_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__) && !defined(_WIN32) && defined(QZT_BUILDING)
#  define QZT_API __attribute__((visibility("default")))
#else
#  define QZT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this header; qzt_version() gives the library's, as
 * major * 10000 + minor * 100 + patch. */
#define QZT_VERSION_MAJOR 1
#define QZT_VERSION_MINOR 0
#define QZT_VERSION_PATCH 0
#define QZT_VERSION_NUMBER (QZT_VERSION_MAJOR * 10000 + QZT_VERSION_MINOR * 100 + QZT_VERSION_PATCH)

QZT_API unsigned qzt_version(void);
/* "1.0.0": the library's version as text. */
QZT_API const char *qzt_version_text(void);

/* The result of every call that can fail. The values are fixed: new ones are only added. */
typedef enum qzt_result {
  QZT_OK = 0,
  QZT_ERROR_ARGUMENT = 1,           /* a null pointer, or a value out of its range */
  QZT_ERROR_MEMORY = 2,             /* memory could not be allocated */
  QZT_ERROR_READ = 3,               /* the read callback reported an error */
  QZT_ERROR_WRITE = 4,              /* the write callback reported an error */
  QZT_ERROR_NOT_QZT = 5,            /* the data does not begin with the signature "BC" */
  QZT_ERROR_HEADER_CUT_SHORT = 6,   /* the data ends within the 32-byte header */
  QZT_ERROR_NAME_UNENDED = 7,       /* the stored name has no zero byte within 256 bytes */
  QZT_ERROR_NAME_CUT_SHORT = 8,     /* the data ends within the stored name */
  QZT_ERROR_BODY_PAST_END = 9,      /* the header puts the body past the end of the data */
  QZT_ERROR_HEADERS_LARGER_THAN_BODY = 10, /* the BMP headers are longer than the body */
  QZT_ERROR_STORED_ROWS_DO_NOT_FIT = 11,   /* stored rows larger than the body */
  QZT_ERROR_ROWS_CUT_SHORT = 12,    /* the coded rows end before the picture is complete */
  QZT_ERROR_REPEAT_AT_START = 13,   /* the coded rows repeat a byte before the first one */
  QZT_ERROR_TOO_LARGE_FOR_BMP = 14, /* the BMP would exceed the 4 GiB of its size field */
  QZT_ERROR_BMP_HEADERS = 15,       /* the BMP headers held are cut short or unreadable */
  QZT_ERROR_NOT_BMP = 16,           /* compressing: the data does not begin with "BM" */
  QZT_ERROR_COMPRESSED_BMP = 17,    /* compressing: the BMP uses a compression method */
  QZT_ERROR_WIDTH_NEGATIVE = 18,    /* compressing: the BMP's width is negative */
  QZT_ERROR_TOO_LARGE_FOR_QZT = 19, /* compressing: rows or body exceed the 32-bit fields */
  QZT_ERROR_BMP_ROWS_CUT_SHORT = 20,/* compressing: the BMP ends before its last pixel row */
  QZT_ERROR_NAME_TOO_LONG = 21,     /* compressing: a name of 256 bytes or more */
  QZT_ERROR_SEQUENCE = 22           /* rows asked for past the last one, or after an error */
} qzt_result;

/* A short English text for the result ("coded rows cut short"); never null. */
QZT_API const char *qzt_result_text(qzt_result result);

/* Read callback: fills up to `wanted` bytes at `buffer` and sets *got to their count (0 only at
 * the end of the data); returns 0, or non-zero for an error (the call then gives
 * QZT_ERROR_READ). It is called from the thread that called the library. */
typedef int (*qzt_read_fn)(void *user, void *buffer, size_t wanted, size_t *got);
/* Write callback: takes all `size` bytes; returns 0, or non-zero for an error (the call then
 * gives QZT_ERROR_WRITE and writes nothing more). */
typedef int (*qzt_write_fn)(void *user, const void *bytes, size_t size);

/* ---- Reading ---------------------------------------------------------------------------- */

typedef struct qzt_reader qzt_reader;

/* What a QZT file tells of its picture. The pointers stay valid until the reader is freed. */
typedef struct qzt_info {
  uint32_t width;              /* pixels of a row */
  uint32_t height;             /* rows */
  int top_down;                /* 1: the rows come top row first (a negative BMP height);
                                  0: bottom row first, as BMP files mostly are */
  uint32_t bits_per_pixel;     /* the BMP's: 1, 4, 8 (palette), 16 (5-5-5), 24, 32 (B, G, R, x) */
  uint32_t compression;        /* the BMP's compression field: 0 for the files qzt writes */
  uint32_t row_bytes;          /* bytes of one row, padded to a multiple of 4 */
  uint32_t palette_size;       /* entries of the palette */
  const uint8_t *palette;      /* palette_size entries of 4 bytes: blue, green, red, 0 */
  int32_t x_pixels_per_metre;  /* the recorded resolution; 0 when none is recorded */
  int32_t y_pixels_per_metre;
  const char *name;            /* the stored name: the BMP's file name, without a folder */
  int stored;                  /* 1: the rows are stored as they are; 0: they are coded */
  uint32_t bmp_headers_size;   /* bytes of the BMP's headers and palette, as held */
  const uint8_t *bmp_headers;  /* those bytes: the BMP file up to its pixel rows */
  uint64_t bmp_size;           /* bytes of the BMP file: bmp_headers_size + rows */
} qzt_info;

/* A reader of the `size` bytes at `data`, which must stay unchanged until the reader is freed
 * (they are not copied). The header, the name, the BMP headers and the body's extent are
 * checked here: on an error *reader is null. */
QZT_API qzt_result qzt_reader_from_memory(const void *data, size_t size, qzt_reader **reader);
/* A reader that takes the file in order through `read` (a pipe, a socket, a file: it never
 * seeks). The header, the name and the BMP headers are read and checked here; the rows are read
 * as they are asked for. Data that ends early is an error when it is reached. */
QZT_API qzt_result qzt_reader_from_callback(qzt_read_fn read, void *user, qzt_reader **reader);
/* Frees the reader and everything it holds; null is ignored. */
QZT_API void qzt_reader_free(qzt_reader *reader);

/* Fills *info. */
QZT_API qzt_result qzt_reader_info(const qzt_reader *reader, qzt_info *info);

/* Restores the next `count` rows, in the file's order (see top_down), into the caller's
 * buffer: row i (from 0) goes to (uint8_t *)rows + i * stride, row_bytes bytes of it. The
 * stride may be negative (to put bottom-up rows in top-down order, give the last row's address
 * and minus the pitch); its size is at least row_bytes. Asking past the last row is
 * QZT_ERROR_SEQUENCE, and nothing is written then; after any other error the reader gives that
 * error again. Rows that were restored before an error are exact. The first call that restores
 * coded rows allocates the decoder's window, about two rows and at least 256 KiB: a size the
 * caller has accepted by asking for rows of row_bytes bytes; nothing else grows with the
 * picture. */
QZT_API qzt_result qzt_reader_read_rows(qzt_reader *reader, void *rows, ptrdiff_t stride, uint32_t count);
/* The rows not yet read, all of them: qzt_reader_read_rows for the rest of the picture. From a
 * memory reader, all the rows of a coded file at a stride of row_bytes are decoded straight
 * into the buffer, with no window. */
QZT_API qzt_result qzt_reader_read_image(qzt_reader *reader, void *rows, ptrdiff_t stride);
/* The rows read so far. */
QZT_API uint32_t qzt_reader_rows_done(const qzt_reader *reader);

/* Writes the BMP file that the QZT file was made from (its headers, then every row) through
 * `write`, exactly as `qzt -d` restores it; only before any row was read. */
QZT_API qzt_result qzt_reader_write_bmp(qzt_reader *reader, qzt_write_fn write, void *user);

/* ---- Writing ---------------------------------------------------------------------------- */

typedef struct qzt_encoder qzt_encoder;

/* A new encoder with the default settings; on an error *encoder is null. */
QZT_API qzt_result qzt_encoder_new(qzt_encoder **encoder);
/* Frees the encoder; null is ignored. */
QZT_API void qzt_encoder_free(qzt_encoder *encoder);
/* The threads that code large pictures: 0 (the default) takes one for each processor the
 * process may run on, at most 4 (more gain nothing on a page); 1 codes on the calling thread.
 * The bytes never depend on the count. At most 256. */
QZT_API qzt_result qzt_encoder_set_threads(qzt_encoder *encoder, unsigned threads);

/* The QZT file of the BMP file held in the `size` bytes at `bmp` (uncompressed, any depth, any
 * header kind), storing `name` (a file name of at most 255 bytes, which `qzt -d` restores to;
 * qzt itself stores the BMP's base name), written through `write` in order. */
QZT_API qzt_result qzt_compress_bmp(qzt_encoder *encoder, const void *bmp, size_t size, const char *name,
                                    qzt_write_fn write, void *user);

/* A picture given as rows. */
typedef struct qzt_picture {
  uint32_t width;              /* pixels of a row, at least 1 */
  uint32_t height;             /* rows, at least 1 */
  int top_down;                /* 1: rows[0] is the top row; 0: the bottom row, as in BMP */
  uint32_t bits_per_pixel;     /* 1, 4, 8 (with a palette), 16 (5-5-5), 24, 32 (B, G, R, x) */
  uint32_t palette_size;       /* entries at `palette`: 1 to 2^bits_per_pixel at 8 bits or
                                  less (0: the full grey scale), 0 above */
  const uint8_t *palette;      /* palette_size entries of 4 bytes: blue, green, red, 0 */
  int32_t x_pixels_per_metre;  /* the resolution to record; 0: none */
  int32_t y_pixels_per_metre;
} qzt_picture;

/* The QZT file of the picture whose rows are at `rows`, row i at (const uint8_t *)rows +
 * i * stride with at least (width * bits_per_pixel + 7) / 8 bytes each, as the BMP file with a
 * 40-byte information header that holds these rows (padded to a multiple of 4) would give. */
QZT_API qzt_result qzt_compress_rows(qzt_encoder *encoder, const qzt_picture *picture, const void *rows,
                                     ptrdiff_t stride, const char *name, qzt_write_fn write, void *user);

#ifdef __cplusplus
}
#endif

#endif
