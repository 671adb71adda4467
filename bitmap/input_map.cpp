// The input map: one view of the whole file where the system allows it, else windows that start
// at multiples of the system's granularity and hold any range of `limit` bytes that starts in
// their first granule. The reads of the compress run go forward, so each window is mapped once.
#include "input_map.h"

#include <algorithm>

namespace {

// Windows of large files: 32 MiB, or more when a read must span more.
constexpr size_t default_window = size_t(32) << 20;
input_map_test testing;

size_t round_up(size_t n, size_t g) { return (n + g - 1) / g * g; }

void drop_view(input_map &m) {
  if (m.view) platform_map_unview(m.file, m.view, m.view_len);
  m.view = nullptr;
  m.view_at = 0;
  m.view_len = 0;
}

// Windows of `window` bytes: reads of up to one granule less.
void use_windows(input_map &m, size_t window) {
  const size_t g = platform_map_granularity();
  m.window_size = round_up(std::max(window, 2 * g), g);
  m.limit = m.window_size - g;
}

}  // namespace

input_map::~input_map() {
  drop_view(*this);
  platform_map_close(file);
}

void set_input_map_test(const input_map_test &t) { testing = t; }

qzt_status open_input_map(const char *name, input_map &m) {
  if (!platform_map_open(name, m.file)) return qzt_status::cannot_read;
  m.size = m.file.size;
  if (testing.limit) {
    use_windows(m, testing.limit + platform_map_granularity());
    m.limit = testing.limit;
    return qzt_status::ok;
  }
  if (m.size == 0) return qzt_status::ok;
  if (m.size <= platform_map_whole_limit() && m.size <= SIZE_MAX) {
    m.view = platform_map_view(m.file, 0, static_cast<size_t>(m.size));
    if (m.view) {
      m.view_len = static_cast<size_t>(m.size);
      m.window_size = 0;
      m.limit = SIZE_MAX;
      if (testing.mapped) testing.mapped(testing.context);
      return qzt_status::ok;
    }
  }
  // Too large for the address space at once, or refused: windows.
  use_windows(m, default_window);
  return qzt_status::ok;
}

bool input_map_reserve(input_map &m, uint64_t span) {
  if (span <= m.limit) return true;
  const size_t g = platform_map_granularity();
  if (span > SIZE_MAX - 2 * g) return false;
  drop_view(m);
  use_windows(m, static_cast<size_t>(span) + g);
  return true;
}

const uint8_t *input_bytes(input_map &m, uint64_t at, size_t len) {
  if (at >= m.view_at && len <= m.view_len && at - m.view_at <= m.view_len - len && m.view)
    return m.view + (at - m.view_at);
  if (m.window_size == 0 || len > m.limit || at > m.size || len > m.size - at) return nullptr;
  drop_view(m);
  const uint64_t start = at - at % platform_map_granularity();
  const size_t len_here = static_cast<size_t>(std::min<uint64_t>(m.window_size, m.size - start));
  m.view = platform_map_view(m.file, start, len_here);
  if (!m.view) {
    m.failed = true;
    return nullptr;
  }
  m.view_at = start;
  m.view_len = len_here;
  if (testing.mapped) testing.mapped(testing.context);
  return m.view + (at - start);
}

qzt_status input_map_status(input_map &m) {
  if (platform_map_shrunk(m.file)) return qzt_status::cannot_read;
  return m.failed ? qzt_status::no_memory : qzt_status::ok;
}
