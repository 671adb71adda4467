// The Qt 5 image-format plug-in in the real Qt, under QT_QPA_PLATFORM=offscreen with
// QT_PLUGIN_PATH at the build's plug-in folder: QImageReader lists qzt and image/x-qzt, reads
// every QZT picture with the pixels that Qt's own BMP reader gives its BMP file (by name, by
// content under a name without extension, and from a QBuffer), and refuses damaged QZT files
// and the fuzz corpus without a crash.
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "desktop_cases.h"
#include "test_support.h"

namespace {

std::unique_ptr<QGuiApplication> app;

class DesktopQt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    runtime_dir = ts::make_temp_dir();
    setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_PLUGIN_PATH", DESKTOP_QT_PLUGINS, 1);
    static int argc = 1;
    static char name[] = "qt_plugin_test";
    static char *argv[] = {name, nullptr};
    if (!app) app = std::make_unique<QGuiApplication>(argc, argv);
  }
  // Before the C++ run time's exit, while Qt's own statics are still there.
  static void TearDownTestSuite() {
    app.reset();
    ts::remove_tree(runtime_dir);
  }
  static std::string runtime_dir;
};

std::string DesktopQt::runtime_dir;

std::string difference(const QImage &a, const QImage &b) {
  if (a.isNull() || b.isNull()) return a.isNull() ? "no picture read" : "no reference picture";
  if (a.size() != b.size())
    return "size " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " against " +
           std::to_string(b.width()) + "x" + std::to_string(b.height());
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  for (int row = 0; row < x.height(); ++row)
    for (int col = 0; col < x.width(); ++col)
      if (x.pixel(col, row) != y.pixel(col, row))
        return "pixel (" + std::to_string(col) + ", " + std::to_string(row) + "): " +
               std::to_string(x.pixel(col, row)) + " against " + std::to_string(y.pixel(col, row));
  return "";
}

QImage read_named(const std::string &path, QByteArray *format = nullptr) {
  QImageReader reader(QString::fromStdString(path));
  // What the reader takes the file for, before reading consumes it.
  if (format) *format = reader.format();
  return reader.read();
}

TEST_F(DesktopQt, ReaderListsTheFormatAndItsType) {
  EXPECT_TRUE(QImageReader::supportedImageFormats().contains("qzt"));
  EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-qzt"));
}

// One picture by name, by content under a name without extension and from a QBuffer, against
// Qt's own reading of the BMP file.
void check_picture(const std::string &name, const ts::temp_dir &dir) {
  SCOPED_TRACE(name);
  const QImage want = read_named(desktop::bmp_path(name));
  ASSERT_FALSE(want.isNull());
  EXPECT_FALSE(want.hasAlphaChannel());

  // The size before the picture is read, from the headers alone.
  EXPECT_EQ(QImageReader(QString::fromStdString(desktop::qzt_path(name))).size(), want.size());

  QByteArray format;
  const QImage by_name = read_named(desktop::qzt_path(name), &format);
  EXPECT_EQ(format, "qzt");
  EXPECT_EQ(difference(by_name, want), "") << "by name";
  EXPECT_EQ(by_name.dotsPerMeterX(), want.dotsPerMeterX());
  EXPECT_EQ(by_name.dotsPerMeterY(), want.dotsPerMeterY());

  const std::string bytes = desktop::file_bytes(desktop::qzt_path(name));
  ASSERT_TRUE(ts::write_file(dir / name, bytes));
  EXPECT_EQ(difference(read_named(dir / name, &format), want), "") << "without extension";
  EXPECT_EQ(format, "qzt");
  QByteArray data(bytes.data(), static_cast<int>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader from_memory(&buffer);
  EXPECT_EQ(difference(from_memory.read(), want), "") << "from a QBuffer";
}

TEST_F(DesktopQt, EveryPictureHasThePixelsOfItsBmp) {
  ts::temp_dir dir;
  const std::vector<std::string> names = desktop::small_picture_names();
  ASSERT_GE(names.size(), 15u);
  for (const std::string &name : names) check_picture(name, dir);
}

TEST_F(DesktopQt, LargePageHasThePixelsOfItsBmp) {
  ts::temp_dir dir;
  check_picture(desktop::large_page, dir);
}

// Reads bytes as QZT; null when refused.
QImage read_bytes(const std::string &bytes) {
  QByteArray data(bytes.data(), static_cast<int>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "qzt");
  // The size from the headers first, as file managers ask for it: never past the picture read.
  const QSize size = reader.size();
  const QImage image = reader.read();
  if (!image.isNull()) {
    EXPECT_EQ(size, image.size());
  }
  return image;
}

TEST_F(DesktopQt, DamagedQztFilesAreRefusedWithoutACrash) {
  const std::vector<desktop::damaged_file> files = desktop::damaged_files();
  ASSERT_GT(files.size(), 500u);
  for (const desktop::damaged_file &d : files) {
    SCOPED_TRACE(d.what);
    const QImage image = read_bytes(d.bytes);
    if (d.must_fail) {
      EXPECT_TRUE(image.isNull());
    }
  }
}

TEST_F(DesktopQt, FuzzCorpusGoesThroughThePluginWithoutACrash) {
  const std::vector<std::string> files = desktop::corpus_files();
  ASSERT_GT(files.size(), 50u);
  for (const std::string &f : files) {
    SCOPED_TRACE(f);
    const std::string bytes = desktop::file_bytes(f);
    const QImage image = read_bytes(bytes);
    if (bytes.compare(0, 2, "BC") != 0) {
      EXPECT_TRUE(image.isNull());
    }
  }
}

}  // namespace
