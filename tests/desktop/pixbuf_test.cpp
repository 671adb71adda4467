// The gdk-pixbuf loader in the real GdkPixbuf: registered by gdk-pixbuf-query-loaders into a
// private loaders.cache (GDK_PIXBUF_MODULE_FILE), it gives every QZT picture the pixels that
// GdkPixbuf's own BMP loader gives its BMP file, in one-shot and incremental loads;
// our thumbnailer entry makes through gdk-pixbuf-thumbnailer the thumbnail that the BMP file
// gets; the fuzz corpus and damaged QZT files are refused or read without a crash.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "desktop_cases.h"
#include "test_support.h"

namespace {

struct unref {
  void operator()(void *p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using gobject = std::unique_ptr<T, unref>;

std::string loaders_dir;
desktop::environment host_env;

// The private loaders.cache, made once per test process before GdkPixbuf reads one: our loader
// and the system's BMP loader (PNG is built into GdkPixbuf). GdkPixbuf picks a loader by the
// MIME type that GLib's shared-mime-info gives the data, so our type is there too, in a
// private data folder, as the package installs it.
void use_private_loaders() {
  if (!loaders_dir.empty()) return;
  loaders_dir = ts::make_temp_dir();
  std::string error;
  ASSERT_TRUE(desktop::make_mime_data(loaders_dir, host_env, &error)) << error;
#ifdef DESKTOP_HOST_PRELOAD
  host_env.push_back({"LD_PRELOAD", DESKTOP_HOST_PRELOAD});
  host_env.push_back({"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"});
#endif
  const ts::run_result r = ts::run({DESKTOP_QUERY_LOADERS, DESKTOP_PIXBUF_LOADER, DESKTOP_SYSTEM_LOADERS "/libpixbufloader-bmp.so"},
                                   {.env = host_env});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(r.out.find("\"qzt\""), std::string::npos) << r.out;
  ASSERT_TRUE(ts::write_file(loaders_dir + "/loaders.cache", r.out));
  host_env.push_back({"GDK_PIXBUF_MODULE_FILE", loaders_dir + "/loaders.cache"});
  // This process has the run time already, and checks its own leaks.
  for (const auto &[name, value] : host_env)
    if (name != "LD_PRELOAD" && name != "ASAN_OPTIONS") setenv(name.c_str(), value.c_str(), 1);
}

class DesktopPixbuf : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(use_private_loaders()); }
};

// The first pixel whose red, green or blue differ, or that is not opaque, as text ("" when the
// pictures are the same); pictures with and without an alpha channel compare by their colours.
std::string difference(GdkPixbuf *a, GdkPixbuf *b) {
  if (!a || !b) return "no picture";
  const int width = gdk_pixbuf_get_width(a), height = gdk_pixbuf_get_height(a);
  if (width != gdk_pixbuf_get_width(b) || height != gdk_pixbuf_get_height(b))
    return "size " + std::to_string(width) + "x" + std::to_string(height) + " against " +
           std::to_string(gdk_pixbuf_get_width(b)) + "x" + std::to_string(gdk_pixbuf_get_height(b));
  const int ca = gdk_pixbuf_get_n_channels(a), cb = gdk_pixbuf_get_n_channels(b);
  const size_t sa = static_cast<size_t>(gdk_pixbuf_get_rowstride(a)), sb = static_cast<size_t>(gdk_pixbuf_get_rowstride(b));
  const uint8_t *pa = gdk_pixbuf_read_pixels(a), *pb = gdk_pixbuf_read_pixels(b);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t *u = pa + y * sa + static_cast<size_t>(x) * ca;
      const uint8_t *v = pb + y * sb + static_cast<size_t>(x) * cb;
      const bool same = u[0] == v[0] && u[1] == v[1] && u[2] == v[2];
      const bool opaque = (ca == 3 || u[3] == 0xFF) && (cb == 3 || v[3] == 0xFF);
      if (!same || !opaque) {
        const auto px = [](const uint8_t *p) {
          return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
        };
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): " + px(u) + " against " + px(v) +
               (opaque ? "" : " (not opaque)");
      }
    }
  return "";
}

gobject<GdkPixbuf> from_file(const std::string &path, std::string *message = nullptr) {
  GError *error = nullptr;
  gobject<GdkPixbuf> p(gdk_pixbuf_new_from_file(path.c_str(), &error));
  if (error) {
    if (message) *message = error->message;
    g_error_free(error);
  }
  return p;
}

// What an incremental load saw: the size announced, the areas updated, the picture at the end.
struct incremental {
  gobject<GdkPixbuf> pixbuf;
  bool ok = false;
  std::string message;
  int announced_width = -1, announced_height = -1;
  size_t prepared_after = 0;   // bytes written when area-prepared came (0: never)
  uint64_t updated_pixels = 0;
};

incremental load_in_pieces(const std::string &bytes, size_t piece, const char *type = nullptr) {
  incremental out;
  GError *error = nullptr;
  gobject<GdkPixbufLoader> loader(type ? gdk_pixbuf_loader_new_with_type(type, &error) : gdk_pixbuf_loader_new());
  if (!loader) {
    out.message = error ? error->message : "no loader";
    if (error) g_error_free(error);
    return out;
  }
  size_t written = 0;
  struct seen {
    incremental *out;
    size_t *written;
  } state{&out, &written};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(+[](GdkPixbufLoader *, int w, int h, gpointer u) {
                     static_cast<seen *>(u)->out->announced_width = w;
                     static_cast<seen *>(u)->out->announced_height = h;
                   }), &state);
  g_signal_connect(loader.get(), "area-prepared", G_CALLBACK(+[](GdkPixbufLoader *, gpointer u) {
                     seen *s = static_cast<seen *>(u);
                     s->out->prepared_after = *s->written;
                   }), &state);
  g_signal_connect(loader.get(), "area-updated",
                   G_CALLBACK(+[](GdkPixbufLoader *, int, int, int w, int h, gpointer u) {
                     static_cast<seen *>(u)->out->updated_pixels += static_cast<uint64_t>(w) * h;
                   }), &state);
  bool ok = true;
  while (ok && written < bytes.size()) {
    const size_t n = std::min(piece, bytes.size() - written);
    written += n;
    ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar *>(bytes.data()) + written - n, n, &error);
  }
  // Close always, so that the module's state is freed.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), ok ? &error : nullptr);
  out.ok = ok && closed;
  if (error) {
    out.message = error->message;
    g_error_free(error);
  }
  if (out.ok) {
    GdkPixbuf *p = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (p) out.pixbuf.reset(GDK_PIXBUF(g_object_ref(p)));
  }
  return out;
}

TEST_F(DesktopPixbuf, LoaderIsRegisteredWithTypeNameAndSignature) {
  bool found = false;
  GSList *formats = gdk_pixbuf_get_formats();
  for (GSList *f = formats; f; f = f->next) {
    GdkPixbufFormat *format = static_cast<GdkPixbufFormat *>(f->data);
    gchar *name = gdk_pixbuf_format_get_name(format);
    if (std::string(name) == "qzt") {
      found = true;
      gchar **types = gdk_pixbuf_format_get_mime_types(format);
      gchar **extensions = gdk_pixbuf_format_get_extensions(format);
      EXPECT_TRUE(types[0] && std::string(types[0]) == "image/x-qzt" && !types[1]);
      EXPECT_TRUE(extensions[0] && std::string(extensions[0]) == "qzt" && !extensions[1]);
      EXPECT_FALSE(gdk_pixbuf_format_is_writable(format));
      g_strfreev(types);
      g_strfreev(extensions);
    }
    g_free(name);
  }
  g_slist_free(formats);
  ASSERT_TRUE(found);

  // Known by its bytes alone: a QZT file under a name without extension.
  ts::temp_dir dir;
  const std::string renamed = dir / "page";
  ASSERT_TRUE(ts::write_file(renamed, desktop::file_bytes(desktop::qzt_path("pal8_333x50"))));
  int width = 0, height = 0;
  GdkPixbufFormat *format = gdk_pixbuf_get_file_info(renamed.c_str(), &width, &height);
  ASSERT_NE(format, nullptr);
  gchar *name = gdk_pixbuf_format_get_name(format);
  EXPECT_STREQ(name, "qzt");
  g_free(name);
  EXPECT_EQ(width, 333);
  EXPECT_EQ(height, 50);
  gobject<GdkPixbuf> p = from_file(renamed);
  ASSERT_TRUE(p);
  EXPECT_EQ(difference(p.get(), from_file(desktop::bmp_path("pal8_333x50")).get()), "");
}

// One picture through the one-shot and the incremental load, against the BMP loader's pixels.
void check_pixels(const std::string &name) {
  SCOPED_TRACE(name);
  std::string message;
  gobject<GdkPixbuf> bmp = from_file(desktop::bmp_path(name), &message);
  ASSERT_TRUE(bmp) << message;
  const int width = gdk_pixbuf_get_width(bmp.get()), height = gdk_pixbuf_get_height(bmp.get());

  gobject<GdkPixbuf> qzt = from_file(desktop::qzt_path(name), &message);
  ASSERT_TRUE(qzt) << message;
  // An alpha channel (all opaque) exactly where GdkPixbuf's BMP loader gives one.
  EXPECT_EQ(gdk_pixbuf_get_has_alpha(qzt.get()), gdk_pixbuf_get_has_alpha(bmp.get()));
  EXPECT_EQ(difference(qzt.get(), bmp.get()), "") << "one-shot load";

  // Incremental, in pieces of one byte for small files and of 4 KiB for larger ones.
  const std::string bytes = desktop::file_bytes(desktop::qzt_path(name));
  const incremental inc = load_in_pieces(bytes, bytes.size() < 3000 ? 1 : 4096);
  ASSERT_TRUE(inc.ok && inc.pixbuf) << inc.message;
  EXPECT_EQ(difference(inc.pixbuf.get(), bmp.get()), "") << "incremental load";
  EXPECT_EQ(inc.announced_width, width);
  EXPECT_EQ(inc.announced_height, height);
  EXPECT_EQ(inc.updated_pixels, static_cast<uint64_t>(width) * height);
  // A file larger than GdkPixbuf's first look (4 KiB) gets its size known from that look on,
  // before its last piece.
  if (bytes.size() > 8192) {
    EXPECT_GT(inc.prepared_after, 0u);
    EXPECT_LE(inc.prepared_after, 4096u);
  }
}

TEST_F(DesktopPixbuf, EveryPictureHasThePixelsOfItsBmp) {
  const std::vector<std::string> names = desktop::small_picture_names();
  ASSERT_GE(names.size(), 15u);
  for (const std::string &name : names) check_pixels(name);
}

// The command line of our thumbnailer entry for one file, as a file manager forms it: %s the
// size, %u the file's URI, %o the output; the program found on the PATH.
std::vector<std::string> thumbnailer_command(const std::string &in, const std::string &out) {
  std::vector<std::string> argv;
  GKeyFile *entry = g_key_file_new();
  GError *error = nullptr;
  if (!g_key_file_load_from_file(entry, DESKTOP_SOURCE "/qzt.thumbnailer", G_KEY_FILE_NONE, &error)) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    g_key_file_free(entry);
    return argv;
  }
  gchar **types = g_key_file_get_string_list(entry, "Thumbnailer Entry", "MimeType", nullptr, nullptr);
  EXPECT_TRUE(types && types[0] && std::string(types[0]) == "image/x-qzt" && !types[1]);
  g_strfreev(types);
  gchar *try_exec = g_key_file_get_string(entry, "Thumbnailer Entry", "TryExec", nullptr);
  gchar *found = try_exec ? g_find_program_in_path(try_exec) : nullptr;
  EXPECT_NE(found, nullptr) << "TryExec " << (try_exec ? try_exec : "(none)");
  g_free(found);
  g_free(try_exec);
  gchar *exec = g_key_file_get_string(entry, "Thumbnailer Entry", "Exec", nullptr);
  gchar **words = nullptr;
  if (exec && g_shell_parse_argv(exec, nullptr, &words, nullptr)) {
    gchar *uri = g_filename_to_uri(in.c_str(), nullptr, nullptr);
    for (gchar **w = words; *w; ++w) {
      const std::string word = *w;
      argv.push_back(word == "%s" ? "128" : word == "%u" ? uri : word == "%o" ? out : word);
    }
    g_free(uri);
    g_strfreev(words);
    gchar *program = argv.empty() ? nullptr : g_find_program_in_path(argv[0].c_str());
    if (program) argv[0] = program;
    g_free(program);
  }
  EXPECT_FALSE(argv.empty()) << "Exec " << (exec ? exec : "(none)");
  g_free(exec);
  g_key_file_free(entry);
  return argv;
}

// One picture's thumbnail through our entry, against gdk-pixbuf-thumbnailer's of the BMP file.
void check_thumbnail(const std::string &name, const ts::temp_dir &dir) {
  SCOPED_TRACE(name);
  const std::vector<std::string> qzt_command = thumbnailer_command(desktop::qzt_path(name), dir / (name + ".qzt.png"));
  ASSERT_FALSE(qzt_command.empty());
  ts::run_result r = ts::run(qzt_command, {.env = host_env});
  ASSERT_EQ(r.status, 0) << r.err;
  r = ts::run({DESKTOP_TOOL_gdk_pixbuf_thumbnailer, "-s", "128", desktop::bmp_path(name), dir / (name + ".bmp.png")},
              {.env = host_env});
  ASSERT_EQ(r.status, 0) << r.err;
  gobject<GdkPixbuf> from_qzt = from_file(dir / (name + ".qzt.png"));
  gobject<GdkPixbuf> from_bmp = from_file(dir / (name + ".bmp.png"));
  ASSERT_TRUE(from_qzt && from_bmp);
  EXPECT_LE(std::max(gdk_pixbuf_get_width(from_qzt.get()), gdk_pixbuf_get_height(from_qzt.get())), 128);
  EXPECT_EQ(difference(from_qzt.get(), from_bmp.get()), "");
}

TEST_F(DesktopPixbuf, ThumbnailerEntryMakesTheThumbnailOfTheBmp) {
  ts::temp_dir dir;
  for (const std::string &name : desktop::small_picture_names()) check_thumbnail(name, dir);
}

// The large page: its pixels (one-shot and incremental, whose size is known from the first
// piece on, long before the rows have all arrived) and its thumbnail, as for the others.
TEST_F(DesktopPixbuf, LargePageLoadsAsItsBmpAndTellsItsSizeEarly) {
  check_pixels(desktop::large_page);
  ts::temp_dir dir;
  check_thumbnail(desktop::large_page, dir);
}

// A damaged file through both paths: a picture only where one may be made, and then of the
// header's size; never a crash.
void check_damaged(const desktop::damaged_file &d, const std::string &path) {
  SCOPED_TRACE(d.what);
  ASSERT_TRUE(ts::write_file(path, d.bytes));
  std::string message;
  gobject<GdkPixbuf> one_shot = from_file(path, &message);
  const incremental inc = load_in_pieces(d.bytes, 7, "qzt");
  if (d.must_fail) {
    EXPECT_FALSE(one_shot);
    EXPECT_FALSE(inc.ok);
  }
  if (one_shot && inc.ok && inc.pixbuf) {
    EXPECT_EQ(difference(one_shot.get(), inc.pixbuf.get()), "") << "the two paths differ";
  }
}

TEST_F(DesktopPixbuf, DamagedQztFilesAreRefusedWithoutACrash) {
  ts::temp_dir dir;
  const std::vector<desktop::damaged_file> files = desktop::damaged_files();
  ASSERT_GT(files.size(), 500u);
  for (const desktop::damaged_file &d : files) check_damaged(d, dir / "damaged.qzt");
}

TEST_F(DesktopPixbuf, FuzzCorpusGoesThroughTheLoaderWithoutACrash) {
  const std::vector<std::string> files = desktop::corpus_files();
  ASSERT_GT(files.size(), 50u);
  for (const std::string &f : files) {
    SCOPED_TRACE(f);
    const std::string bytes = desktop::file_bytes(f);
    const incremental inc = load_in_pieces(bytes, 100, "qzt");
    // Our loader takes only what begins as a QZT file does; what does goes through the
    // one-shot path too (GdkPixbuf picks our loader by those bytes).
    if (bytes.compare(0, 2, "BC") != 0) {
      EXPECT_FALSE(inc.ok);
    } else {
      from_file(f);
    }
  }
}

}  // namespace
