// The Qt 5 image-format plug-in for QZT files (imageformats/libqzt.so), through libqzt's public
// read API only: QImageReader, and with it KDE's Gwenview and Dolphin's thumbnails, reads QZT
// pictures. The file is taken from the QIODevice in order through the library's read callback
// and restored a few rows at a time (qzt_pixels_read_rows) into a 32-bit RGB image. Qt's
// plug-in interface is made of classes with virtual calls, so this one file has two; the work
// is in plain functions.
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QIODevice>
#include <QSize>
#include <QVariant>

#include <climits>
#include <cstring>
#include <memory>

#include <qzt.h>

#include "qzt_pixels.h"

namespace {

struct reader_free {
  void operator()(qzt_reader *r) const { qzt_reader_free(r); }
};
using reader_ptr = std::unique_ptr<qzt_reader, reader_free>;

// The header's first bytes: "BC", a stored flag of 0 or 1, an escape byte that is a multiple
// of 16, and a header offset below 65536 (its high bytes zero).
bool looks_like_qzt(QIODevice *device) {
  if (!device) return false;
  const QByteArray head = device->peek(8);
  if (head.size() < 8) return false;
  const auto b = [&](int i) { return static_cast<uint8_t>(head[i]); };
  return b(0) == 'B' && b(1) == 'C' && (b(2) & 0xFE) == 0 && (b(3) & 0x0F) == 0 && b(6) == 0 && b(7) == 0;
}

int read_device(void *user, void *buffer, size_t wanted, size_t *got) {
  QIODevice *device = static_cast<QIODevice *>(user);
  *got = 0;
  while (wanted > 0) {
    const qint64 step = wanted < static_cast<size_t>(INT_MAX) ? static_cast<qint64>(wanted) : INT_MAX;
    const qint64 n = device->read(static_cast<char *>(buffer) + *got, step);
    if (n < 0) return *got > 0 ? 0 : 1;
    if (n == 0) break;
    *got += static_cast<size_t>(n);
    wanted -= static_cast<size_t>(n);
  }
  return 0;
}

// The picture's size from the headers at the device's start, without consuming them (the first
// 64 KiB hold the headers of any file qzt writes from an ordinary BMP); an invalid size when
// the library does not take them for a picture we show.
struct peeked {
  QByteArray bytes;
  int at;
};

int read_peeked(void *user, void *buffer, size_t wanted, size_t *got) {
  peeked *p = static_cast<peeked *>(user);
  const size_t left = static_cast<size_t>(p->bytes.size() - p->at);
  *got = wanted < left ? wanted : left;
  if (*got > 0) memcpy(buffer, p->bytes.constData() + p->at, *got);
  p->at += static_cast<int>(*got);
  return 0;
}

QSize peek_size(QIODevice *device) {
  if (!device) return QSize();
  peeked p{device->peek(64 << 10), 0};
  qzt_reader *opened = nullptr;
  if (qzt_reader_from_callback(read_peeked, &p, &opened) != QZT_OK) return QSize();
  reader_ptr reader(opened);
  qzt_info info;
  if (qzt_reader_info(reader.get(), &info) != QZT_OK || !qzt_pixels_supported(info) || info.width > INT_MAX ||
      info.height > INT_MAX)
    return QSize();
  return QSize(static_cast<int>(info.width), static_cast<int>(info.height));
}

// The whole picture from the device into *image; false on any failure (the image is then
// left as it was).
bool read_qzt(QIODevice *device, QImage *image) {
  qzt_reader *opened = nullptr;
  if (qzt_reader_from_callback(read_device, device, &opened) != QZT_OK) return false;
  reader_ptr reader(opened);
  qzt_info info;
  if (qzt_reader_info(reader.get(), &info) != QZT_OK || !qzt_pixels_supported(info)) return false;
  if (info.width > INT_MAX / 4 || info.height > INT_MAX) return false;
  QImage picture(static_cast<int>(info.width), static_cast<int>(info.height), QImage::Format_RGB32);
  if (picture.isNull()) return false;  // no memory for it
  // Format_RGB32 holds 0xFFRRGGBB in the machine's order: B, G, R, 0xFF in memory here.
  const pixel_target target{picture.bits(), static_cast<size_t>(picture.bytesPerLine()), qt_rgb32};
  if (qzt_pixels_read_rows(reader.get(), info, info.height, target) != QZT_OK) return false;
  if (info.x_pixels_per_metre > 0) picture.setDotsPerMeterX(info.x_pixels_per_metre);
  if (info.y_pixels_per_metre > 0) picture.setDotsPerMeterY(info.y_pixels_per_metre);
  *image = picture;
  return true;
}

}  // namespace

class QztHandler : public QImageIOHandler {
 public:
  bool canRead() const override {
    if (!looks_like_qzt(device())) return false;
    setFormat("qzt");
    return true;
  }
  bool read(QImage *image) override { return read_qzt(device(), image); }
  bool supportsOption(ImageOption option) const override { return option == Size; }
  QVariant option(ImageOption option) const override {
    if (option != Size) return QVariant();
    const QSize size = peek_size(device());
    return size.isValid() ? QVariant(size) : QVariant();
  }
};

class QztPlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "qzt_qt.json")

 public:
  Capabilities capabilities(QIODevice *device, const QByteArray &format) const override {
    if (format == "qzt") return CanRead;
    if (!format.isEmpty() || !device || !device->isOpen()) return {};
    return device->isReadable() && looks_like_qzt(device) ? CanRead : Capabilities();
  }
  QImageIOHandler *create(QIODevice *device, const QByteArray &format) const override {
    // Qt takes ownership of the handler and deletes it.
    QImageIOHandler *handler = new QztHandler;
    handler->setDevice(device);
    handler->setFormat(format);
    return handler;
  }
};

#include "qt_image_plugin.moc"
