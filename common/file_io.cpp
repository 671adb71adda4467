// Streams, complete writes and reads, and whole-file reading on top of the platform layer.
#include "common/file_io.h"

#include "common/platform.h"

bool close_file(file_ptr &f) {
  FILE *s = f.release();
  if (!s) return false;
  bool bad = std::ferror(s) != 0;
  if (std::fflush(s) != 0) bad = true;
  if (std::fclose(s) != 0) bad = true;
  return !bad;
}

bool write_all(FILE *f, const void *data, std::size_t size) {
  return size == 0 || std::fwrite(data, 1, size, f) == size;
}

std::size_t read_block(FILE *f, void *data, std::size_t size) {
  auto *p = static_cast<char *>(data);
  std::size_t done = 0;
  while (done < size) {
    std::size_t n = std::fread(p + done, 1, size - done, f);
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool regular_file_size(FILE *f, uint64_t &size) { return platform_regular_size(f, size); }

file_status read_whole_file(const char *name, std::size_t max_size, std::string &out) {
  out.clear();
  file_ptr f;
  if (file_status s = open_regular_file(name, f); s != file_status::ok) return s;
  uint64_t size = 0;
  if (!platform_regular_size(f.get(), size)) return file_status::not_regular;
  if (size > max_size) return file_status::too_large;
  out.resize(static_cast<std::size_t>(size));
  if (read_block(f.get(), out.data(), out.size()) != out.size()) {
    out.clear();
    return file_status::read_failed;
  }
  // A file that grew meanwhile is refused too: what was read would not be the whole file.
  char extra;
  if (std::fread(&extra, 1, 1, f.get()) != 0 || std::ferror(f.get())) {
    out.clear();
    return std::ferror(f.get()) ? file_status::read_failed : file_status::too_large;
  }
  return file_status::ok;
}
