// The values and helpers that every module of qzt shares: the process-wide settings made by the
// command line, the fatal errors and their exit statuses, little-endian 32-bit reads and writes
// on streams and on bounded buffers, and the allocation wrappers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

// -1: information mode (-v) or no bounding-box work; 0 or more: bounding-box mode (-b), with
// the resolution in dots per inch above 0 and sizes in pixels at 0.
extern int32_t bb_dpi;
// -b:auto: each picture is measured at its own resolution (bb_dpi is then 0).
extern bool bb_auto;
// Full path of the program file (at most 259 characters).
extern char module_path[260];
// -x: the output file name, the position of its last dot (0 when none) and the optional format
// word (null when absent).
extern const char *export_name;
extern int32_t export_ext_pos;
extern const char *export_format;

// Exit statuses besides the error table's 1 to 10.
constexpr int exit_not_found = 1;   // "%s is not found!"
constexpr int exit_exists = 5;      // an output file of that name exists already
constexpr int exit_cannot_create = 6;  // the .bb file cannot be created
constexpr int exit_damaged = 13;    // a file whose content is damaged or does not fit the formats
constexpr int exit_usage = 14;      // the usage text was printed
constexpr int exit_name_too_long = 10;  // a name longer than its buffer (a bad parameter)

// Flushes standard output and ends the process with `status`: every exit of qzt goes through
// here. A harness that runs qzt's operations inside its own process (the fuzz targets) installs
// an exit hook, which is called first and must not return; the program itself never sets one.
[[noreturn]] void end_process(int status);
using exit_hook = void (*)(int status);
void set_exit_hook(exit_hook hook);

// Prints "\n<message>!\n" for code 1 to 10 and ends the process with the code as status.
[[noreturn]] void error_exit(int code);
// The message of an error code ("Cannot open the file to read"), or null outside 1 to 10.
const char *error_message(int code);
// Prints the formatted text to standard output and ends the process with `status`.
[[noreturn]] void print_exit(int status, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Reads four bytes, least significant first. A byte past the end of the file reads as -1 and is
// or-ed in at its place, so every bit from that byte upward is set.
int32_t get_le32(FILE *f);
// Writes the four bytes of v, least significant first.
void put_le32(uint32_t v, FILE *f);

// The same rules on a buffer: the bytes at `at` onwards, with bytes past the end reading as -1.
uint32_t le32_at(std::span<const uint8_t> b, uint64_t at);
uint32_t le16_at(std::span<const uint8_t> b, uint64_t at);
// One byte, or -1 past the end.
int byte_at(std::span<const uint8_t> b, uint64_t at);

// Allocates n bytes (1 when n is 0); null when there is no memory.
void *mem_alloc(size_t n);
// Releases a block of mem_alloc; null is ignored.
void mem_free(void *p);

// A block from mem_alloc released when it goes out of scope.
struct mem_deleter {
  void operator()(void *p) const { mem_free(p); }
};
struct file_closer {
  void operator()(FILE *f) const {
    if (f) fclose(f);
  }
};
