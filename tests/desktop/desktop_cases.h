// The pictures and damaged files that the desktop tests give to the real hosts (GdkPixbuf, Qt,
// gio, file): the QZT files that make_pictures.sh made with their BMP files, the fuzz corpus,
// and QZT files damaged on purpose, each with what a loader must do with it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace desktop {

// Names (without extension) of the pictures: pictures/qzt/NAME.qzt beside pictures/bmp/NAME.bmp.
std::vector<std::string> picture_names();
// The largest page (a 600-dpi A4 page of line art, 4.3 MB of rows coded into 22 KB), which the
// tests read apart from the others, and the others.
inline constexpr const char *large_page = "bw_a4_600dpi";
std::vector<std::string> small_picture_names();
std::string qzt_path(const std::string &name);
std::string bmp_path(const std::string &name);

// Every file of the fuzz corpus and of its findings (all targets).
std::vector<std::string> corpus_files();

struct damaged_file {
  std::string what;   // how it was damaged, for the failure message
  std::string bytes;
  bool must_fail;     // no reader may make a picture of it (otherwise it may, at the header's size)
};
// QZT files cut short at every length, with header fields, copied BMP headers and coded rows
// made wrong, and with bytes changed at random (a fixed seed).
std::vector<damaged_file> damaged_files();

// A private data folder at DIR/data whose mime/ holds our MIME type, compiled by
// update-mime-database; the environment that shows it to GLib (the system's types stay
// visible through XDG_DATA_DIRS). On failure the message goes to *error.
using environment = std::vector<std::pair<std::string, std::string>>;
bool make_mime_data(const std::string &dir, environment &env, std::string *error);

// Whole file or an empty string.
std::string file_bytes(const std::string &path);

}  // namespace desktop
