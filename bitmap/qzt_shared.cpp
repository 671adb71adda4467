// The process-wide values, the table of fatal errors and the small byte and memory helpers
// shared by the modules of qzt.
#include "qzt_shared.h"

#include <cstdarg>
#include <cstdlib>

int32_t bb_dpi = -1;
bool bb_auto = false;
char module_path[260];
const char *export_name = nullptr;
int32_t export_ext_pos = 0;
const char *export_format = nullptr;

namespace {
// The messages are printed as they stand, "tranform" included: scripts match on them.
constexpr const char *error_messages[] = {
    "Cannot open the file to read",
    "Not a BMP file",
    "Cannot get memory",
    "Cannot open a file to write",
    "Cannot understand this file",
    "BoundingBox is not found",
    "Not EPSF with a binary header",
    "plug-in fails to tranform the graphic file",
    "Cannot treat a compressed BMP file",
    "Bad parameter",
};
}  // namespace

const char *error_message(int code) {
  if (code < 1 || code > 10) return nullptr;
  return error_messages[code - 1];
}

namespace {
exit_hook installed_exit_hook = nullptr;
}  // namespace

void set_exit_hook(exit_hook hook) { installed_exit_hook = hook; }

void end_process(int status) {
  std::fflush(stdout);
  if (installed_exit_hook) installed_exit_hook(status);
  std::exit(status);
}

void error_exit(int code) {
  const char *m = error_message(code);
  std::printf("\n%s!\n", m ? m : "Unknown error");
  end_process(m ? code : 1);
}

void print_exit(int status, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vprintf(format, ap);
  va_end(ap);
  end_process(status);
}

int32_t get_le32(FILE *f) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) {
    int c = std::getc(f);
    // -1 or-ed in at byte i sets bits 8*i and upward.
    v |= c == EOF ? ~0u << (8 * i) : static_cast<uint32_t>(c) << (8 * i);
  }
  return static_cast<int32_t>(v);
}

void put_le32(uint32_t v, FILE *f) {
  for (int i = 0; i < 4; i++) std::putc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}

int byte_at(std::span<const uint8_t> b, uint64_t at) { return at < b.size() ? b[at] : -1; }

uint32_t le32_at(std::span<const uint8_t> b, uint64_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) {
    int c = byte_at(b, at + i);
    v |= c < 0 ? ~0u << (8 * i) : static_cast<uint32_t>(c) << (8 * i);
  }
  return v;
}

uint32_t le16_at(std::span<const uint8_t> b, uint64_t at) {
  int lo = byte_at(b, at), hi = byte_at(b, at + 1);
  if (lo < 0) return 0xFFFF;
  if (hi < 0) return 0xFF00u | static_cast<uint32_t>(lo);
  return static_cast<uint32_t>(lo) | static_cast<uint32_t>(hi) << 8;
}

void *mem_alloc(size_t n) { return std::malloc(n ? n : 1); }

void mem_free(void *p) { std::free(p); }
