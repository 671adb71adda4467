// The gdk-pixbuf loader module for QZT files (libpixbufloader-qzt.so), through libqzt's public
// read API only: GNOME's viewers, file choosers and thumbnailers show QZT pictures with it.
// The one-shot load streams the file through a read callback into the pixbuf, a few rows at a
// time (qzt_pixels_read_rows). The incremental load keeps the bytes given to it, tells the
// viewer the picture's size as soon as the headers have arrived, and restores the rows
// (announcing them in bands) when the data ends: the library's read callback cannot wait for
// bytes still to come, and nothing in the headers says where a file of coded rows ends.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gmodule.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include <qzt.h>

#include "qzt_pixels.h"

namespace {

struct reader_free {
  void operator()(qzt_reader *r) const { qzt_reader_free(r); }
};
using reader_ptr = std::unique_ptr<qzt_reader, reader_free>;

// Rows restored between two "updated" calls of the incremental load.
constexpr uint32_t band_rows = 64;

void set_error(GError **error, GdkPixbufError code, const char *what) {
  g_set_error(error, GDK_PIXBUF_ERROR, code, "QZT: %s", what);
}

void set_qzt_error(GError **error, qzt_result r) {
  set_error(error, r == QZT_ERROR_MEMORY ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY : GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
            qzt_result_text(r));
}

// A pixbuf for the picture; null with the error set when the picture is of a kind we do not
// show or too large for memory. The BMP files qzt takes carry no transparency; as GdkPixbuf's
// BMP loader does, 32-bit pictures get an alpha channel (all opaque), so that a QZT file and
// its BMP scale to the same thumbnail.
GdkPixbuf *new_pixbuf(const qzt_info &info, GError **error) {
  if (!qzt_pixels_supported(info)) {
    set_error(error, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "this kind of picture is not supported");
    return nullptr;
  }
  if (info.width > INT_MAX / 4 || info.height > INT_MAX) {
    set_error(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "the picture is too large");
    return nullptr;
  }
  GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, info.bits_per_pixel == 32, 8, static_cast<int>(info.width),
                                     static_cast<int>(info.height));
  if (!pixbuf) set_error(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory for the picture");
  return pixbuf;
}

// Every row of the picture into the pixbuf; in the incremental load the viewer is told of them
// in bands of band_rows, top first. The rows restored before an error stay, and are announced
// too.
qzt_result restore_pixbuf(qzt_reader *reader, const qzt_info &info, GdkPixbuf *pixbuf,
                          GdkPixbufModuleUpdatedFunc updated, gpointer user) {
  const pixel_target target{gdk_pixbuf_get_pixels(pixbuf), static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf)),
                            gdk_pixbuf_get_has_alpha(pixbuf) ? gdk_rgba : gdk_rgb};
  if (!updated) return qzt_pixels_read_rows(reader, info, info.height, target);
  qzt_result r = QZT_OK;
  while (r == QZT_OK && qzt_reader_rows_done(reader) < info.height) {
    const uint32_t first = qzt_reader_rows_done(reader);
    const uint32_t n = info.height - first < band_rows ? info.height - first : band_rows;
    r = qzt_pixels_read_rows(reader, info, n, target);
    const uint32_t got = qzt_reader_rows_done(reader) - first;
    if (got > 0) {
      const int top = static_cast<int>(info.top_down ? first : info.height - first - got);
      updated(pixbuf, 0, top, static_cast<int>(info.width), static_cast<int>(got), user);
    }
  }
  return r;
}

// ---- One-shot load from a FILE* -------------------------------------------------------------

int read_file(void *user, void *buffer, size_t wanted, size_t *got) {
  FILE *f = static_cast<FILE *>(user);
  *got = fread(buffer, 1, wanted, f);
  return *got < wanted && ferror(f) ? 1 : 0;
}

GdkPixbuf *load(FILE *f, GError **error) {
  qzt_reader *opened = nullptr;
  qzt_result r = qzt_reader_from_callback(read_file, f, &opened);
  reader_ptr reader(opened);
  if (r != QZT_OK) {
    set_qzt_error(error, r);
    return nullptr;
  }
  qzt_info info;
  if ((r = qzt_reader_info(reader.get(), &info)) != QZT_OK) {
    set_qzt_error(error, r);
    return nullptr;
  }
  GdkPixbuf *pixbuf = new_pixbuf(info, error);
  if (!pixbuf) return nullptr;
  if ((r = restore_pixbuf(reader.get(), info, pixbuf, nullptr, nullptr)) != QZT_OK) {
    set_qzt_error(error, r);
    g_object_unref(pixbuf);
    return nullptr;
  }
  return pixbuf;
}

// ---- Incremental load -----------------------------------------------------------------------

struct load_context {
  GdkPixbufModuleSizeFunc size_func;
  GdkPixbufModulePreparedFunc prepared_func;
  GdkPixbufModuleUpdatedFunc updated_func;
  gpointer user;
  GByteArray *data;          // every byte given so far
  size_t tried_at;           // the data's length at the last attempt to read it
  GdkPixbuf *pixbuf;         // made once the headers are known
  bool unwanted;             // the size callback asked for no picture
  bool done;                 // every row restored
};

// A read callback over the bytes gathered so far, for reading the headers early.
struct gathered {
  const GByteArray *data;
  size_t at;
};

int read_gathered(void *user, void *buffer, size_t wanted, size_t *got) {
  gathered *g = static_cast<gathered *>(user);
  const size_t left = g->data->len - g->at;
  *got = wanted < left ? wanted : left;
  if (*got > 0) memcpy(buffer, g->data->data + g->at, *got);  // no data yet: no pointer either
  g->at += *got;
  return 0;
}

// Once the headers are in: the size callback, then the pixbuf and the prepared callback.
// Returns false with the error set when the data cannot be a picture we show.
bool try_prepare(load_context &c, bool final, GError **error) {
  gathered g{c.data, 0};
  qzt_reader *opened = nullptr;
  qzt_result r = qzt_reader_from_callback(read_gathered, &g, &opened);
  reader_ptr reader(opened);
  qzt_info info;
  if (r == QZT_OK) r = qzt_reader_info(reader.get(), &info);
  if (r != QZT_OK) {
    // Headers cut short may still arrive; anything at the end, or not QZT at all, is final.
    if (final || (r == QZT_ERROR_NOT_QZT && c.data->len >= 2)) {
      set_qzt_error(error, r);
      return false;
    }
    return true;
  }
  if (!qzt_pixels_supported(info)) {
    set_error(error, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "this kind of picture is not supported");
    return false;
  }
  int width = info.width > INT_MAX ? INT_MAX : static_cast<int>(info.width);
  int height = info.height > INT_MAX ? INT_MAX : static_cast<int>(info.height);
  if (c.size_func) {
    c.size_func(&width, &height, c.user);
    if (width == 0 || height == 0) {
      c.unwanted = true;
      return true;
    }
  }
  c.pixbuf = new_pixbuf(info, error);
  if (!c.pixbuf) return false;
  // The viewer may show the pixbuf before its rows are there (or after they failed): white.
  gdk_pixbuf_fill(c.pixbuf, 0xFFFFFFFF);
  if (c.prepared_func) c.prepared_func(c.pixbuf, nullptr, c.user);
  return true;
}

// With the whole file in: every row, announced in bands.
bool restore(load_context &c, GError **error) {
  qzt_reader *opened = nullptr;
  qzt_result r = qzt_reader_from_memory(c.data->data, c.data->len, &opened);
  reader_ptr reader(opened);
  if (r != QZT_OK) {
    set_qzt_error(error, r);
    return false;
  }
  qzt_info info;
  if ((r = qzt_reader_info(reader.get(), &info)) != QZT_OK) {
    set_qzt_error(error, r);
    return false;
  }
  if (static_cast<int>(info.width) != gdk_pixbuf_get_width(c.pixbuf) ||
      static_cast<int>(info.height) != gdk_pixbuf_get_height(c.pixbuf)) {
    set_error(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "the headers changed while loading");
    return false;
  }
  if ((r = restore_pixbuf(reader.get(), info, c.pixbuf, c.updated_func, c.user)) != QZT_OK) {
    set_qzt_error(error, r);
    return false;
  }
  c.done = true;
  return true;
}

// One step of the incremental load: the headers, then at the end the rows. The headers are
// looked at again only when the data has doubled since the last attempt (or at the end), so
// that a file arriving in many small pieces costs time in proportion to its size.
bool advance(load_context &c, bool final, GError **error) {
  if (c.done || c.unwanted) return true;
  if (!c.pixbuf) {
    if (!final && c.data->len < 2 * c.tried_at) return true;
    c.tried_at = c.data->len;
    if (!try_prepare(c, final, error)) return false;
    if (c.unwanted || !c.pixbuf) return true;
  }
  return final ? restore(c, error) : true;
}

void free_context(load_context *c) {
  if (c->pixbuf) g_object_unref(c->pixbuf);
  g_byte_array_unref(c->data);
  g_free(c);
}

gpointer begin_load(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                    GdkPixbufModuleUpdatedFunc updated_func, gpointer user, GError **) {
  load_context *c = g_new0(load_context, 1);
  c->size_func = size_func;
  c->prepared_func = prepared_func;
  c->updated_func = updated_func;
  c->user = user;
  c->data = g_byte_array_new();
  return c;
}

gboolean load_increment(gpointer context, const guchar *buf, guint size, GError **error) {
  load_context *c = static_cast<load_context *>(context);
  if (c->done || c->unwanted) return TRUE;
  g_byte_array_append(c->data, buf, size);
  return advance(*c, false, error) ? TRUE : FALSE;
}

gboolean stop_load(gpointer context, GError **error) {
  load_context *c = static_cast<load_context *>(context);
  const bool ok = advance(*c, true, error);
  free_context(c);
  return ok ? TRUE : FALSE;
}

// "BC", the stored flag and the escape byte (any), the header offset's low bytes (any) and its
// high bytes, which are zero.
GdkPixbufModulePattern signature[] = {
    {const_cast<char *>("BCxxxxxx"), const_cast<char *>("  xxxxzz"), 80},
    {nullptr, nullptr, 0},
};
const gchar *mime_types[] = {"image/x-qzt", nullptr};
const gchar *extensions[] = {"qzt", nullptr};

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module) {
  module->load = load;
  module->begin_load = begin_load;
  module->stop_load = stop_load;
  module->load_increment = load_increment;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info) {
  info->name = const_cast<gchar *>("qzt");
  info->signature = signature;
  info->description = const_cast<gchar *>("QZT compressed bitmap");
  info->mime_types = const_cast<gchar **>(mime_types);
  info->extensions = const_cast<gchar **>(extensions);
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = const_cast<gchar *>("permissive");
}

}  // extern "C"
