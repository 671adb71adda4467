/* qzt_example: a small program on libqzt's public interface.
 *
 *   qzt_example FILE.qzt            prints the picture's information and restores its rows one
 *                                   at a time through a read callback on the file
 *   qzt_example -c IN.bmp OUT.qzt   compresses a BMP file as `qzt IN.bmp` does
 *
 * Build: cc -std=c99 qzt_example.c $(pkg-config --cflags --libs qzt)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <qzt.h>

/* A short count is no error by itself: at the end of the file fread gives 0 and the library takes
   that as the end of the data. Only ferror tells a failed read from it. */
static int read_file(void *user, void *buffer, size_t wanted, size_t *got) {
  FILE *f = (FILE *)user;
  *got = fread(buffer, 1, wanted, f);
  return ferror(f) ? 1 : 0;
}

/* A partial write counts as a failure, since the library expects all bytes to be taken. */
static int write_file(void *user, const void *bytes, size_t size) {
  return fwrite(bytes, 1, size, (FILE *)user) == size ? 0 : 1;
}

static int show(const char *name) {
  FILE *f = fopen(name, "rb");
  qzt_reader *reader = NULL;
  qzt_info info;
  qzt_result r;
  unsigned char *row;
  unsigned long sum = 0;
  uint32_t y, i;
  if (!f) {
    fprintf(stderr, "qzt_example: cannot open %s\n", name);
    return 1;
  }
  /* On failure the reader is null, which qzt_reader_free ignores, so one error path serves both
     calls. The file must stay open while rows are read, as they are fetched through it on demand. */
  r = qzt_reader_from_callback(read_file, f, &reader);
  if (r == QZT_OK) r = qzt_reader_info(reader, &info);
  if (r != QZT_OK) {
    fprintf(stderr, "qzt_example: %s: %s\n", name, qzt_result_text(r));
    qzt_reader_free(reader);
    fclose(f);
    return 1;
  }
  printf("name: %s\nsize: %lu x %lu, %lu bits per pixel, %lu palette entries, %s\n", info.name,
         (unsigned long)info.width, (unsigned long)info.height, (unsigned long)info.bits_per_pixel,
         (unsigned long)info.palette_size, info.top_down ? "top row first" : "bottom row first");
  printf("resolution: %ld x %ld pixels per metre\n", (long)info.x_pixels_per_metre, (long)info.y_pixels_per_metre);
  /* malloc(0) may return null, which would pass for a lack of memory below; hence at least one
     byte. */
  row = (unsigned char *)malloc(info.row_bytes ? info.row_bytes : 1);
  /* One buffer serves every row, so each row must be summed before the next call overwrites it. */
  for (y = 0; r == QZT_OK && row && y < info.height; y++) {
    r = qzt_reader_read_rows(reader, row, (ptrdiff_t)info.row_bytes, 1);
    /* The sum depends on byte order: from 0, the bytes 1, 2 give 33, and 2, 1 give 63. */
    for (i = 0; r == QZT_OK && i < info.row_bytes; i++) sum = (sum * 31 + row[i]) % 1000000007ul;
  }
  if (!row) r = QZT_ERROR_MEMORY;
  if (r == QZT_OK) printf("rows: %lu restored, checksum %lu\n", (unsigned long)qzt_reader_rows_done(reader), sum);
  else fprintf(stderr, "qzt_example: %s: %s\n", name, qzt_result_text(r));
  free(row);
  qzt_reader_free(reader);
  fclose(f);
  return r == QZT_OK ? 0 : 1;
}

/* The name qzt stores: the input's name after its last folder separator. */
static const char *base_name(const char *path) {
  /* Returns a pointer into path, not a copy: "C:\scans\a.bmp" gives "a.bmp", and a path that ends
     in a separator gives an empty name. */
  const char *p, *base = path;
  for (p = path; *p; p++)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  return base;
}

static int compress(const char *in_name, const char *out_name) {
  FILE *in = fopen(in_name, "rb"), *out;
  unsigned char *bmp = NULL;
  size_t size = 0, room = 0, n;
  qzt_encoder *encoder = NULL;
  qzt_result r;
  if (!in) {
    fprintf(stderr, "qzt_example: cannot open %s\n", in_name);
    return 1;
  }
  for (;;) {
    if (size == room) {
      /* The block doubles when full: a 100000-byte file fills 65536 bytes, then 34464 of the
         second half of 131072. The old pointer is kept until realloc succeeds, so it can still be
         freed. */
      unsigned char *more = (unsigned char *)realloc(bmp, room = room ? 2 * room : 65536);
      if (!more) break;
      bmp = more;
    }
    n = fread(bmp + size, 1, room - size, in);
    if (n == 0) break;
    size += n;
  }
  fclose(in);
  out = fopen(out_name, "wb");
  if (!out) {
    fprintf(stderr, "qzt_example: cannot create %s\n", out_name);
    free(bmp);
    return 1;
  }
  r = qzt_encoder_new(&encoder);
  if (r == QZT_OK) r = qzt_compress_bmp(encoder, bmp, size, base_name(in_name), write_file, out);
  qzt_encoder_free(encoder);
  free(bmp);
  /* Closing flushes buffered bytes, so a full disk may show only here; an earlier error is kept. */
  if (fclose(out) != 0 && r == QZT_OK) r = QZT_ERROR_WRITE;
  if (r != QZT_OK) {
    fprintf(stderr, "qzt_example: %s: %s\n", in_name, qzt_result_text(r));
    remove(out_name);
    return 1;
  }
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 2) return show(argv[1]);
  if (argc == 4 && strcmp(argv[1], "-c") == 0) return compress(argv[2], argv[3]);
  fprintf(stderr, "usage: qzt_example FILE.qzt | qzt_example -c IN.bmp OUT.qzt (libqzt %s)\n", qzt_version_text());
  return 2;
}
