// Fuzz target: the import plug-in host's BMP writer on a BITMAPINFO block and a pixel block
// from the input, handed over through the real plug-in seam by a small import plug-in (the
// host's test plug-in, which reads "TPIC" files: the magic, the two block sizes, the blocks).
// The input is the header block's size (16 bits, little-endian), then the header block, then
// the pixel block. A BMP that the host writes is the file header followed by exactly the bytes
// the header block claims of the two blocks; a refused pair of blocks leaves no BMP behind.
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_targets.h"
#include "import_plugins.h"
#include "platform.h"
#include "qzt_fuzz.h"
#include "qzt_shared.h"

namespace {

const char *target = "plugin_bmp_writer";
const char *plugin_file = "fuzzpic.spi";

std::string plugin_source;

void put_le32(std::string &s, uint64_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

// The plug-in lives in fuzz-plugins/ beside the folder of the running program (never in bin/,
// where qzt's own-directory search would find it). It is loaded once here and never unloaded,
// so that the host's loading and unloading for every input finds it loaded already (its
// coverage counters, which libFuzzer reads after every input, stay valid).
void find_fuzz_plugin(FILE *) {
  char own[260] = {};
  platform_program_path(own, sizeof own);
  std::filesystem::path program(own);
  plugin_source = (program.parent_path().parent_path() / "fuzz-plugins" / plugin_file).string();
  static void *kept = platform_load_library(plugin_source.c_str());
  (void)kept;
}

int fuzz_plugin_bmp_writer(fuzz_bytes input) {
  if (input.size() < 2) return 0;
  size_t header_size = size_t(input[0]) | size_t(input[1]) << 8;
  if (header_size > input.size() - 2) header_size = input.size() - 2;
  fuzz_bytes header = input.subspan(2, header_size), pixels = input.subspan(2 + header_size);

  in_fuzz_folder folder;
  std::error_code ec;
  // A link is the same library as the one kept loaded; where links are not made, a copy (one
  // that could not be removed with the folder is used again).
  if (!std::filesystem::exists(plugin_file, ec)) {
    std::filesystem::create_symlink(plugin_source, plugin_file, ec);
    if (ec) std::filesystem::copy_file(plugin_source, plugin_file, ec);
    FUZZ_CHECK(target, !ec, "cannot place the plug-in " + plugin_source);
  }
  std::string file = "TPIC";
  put_le32(file, header.size());
  put_le32(file, pixels.size());
  file.append(reinterpret_cast<const char *>(header.data()), header.size());
  file.append(reinterpret_cast<const char *>(pixels.data()), pixels.size());
  if (!write_whole_file("in.tpic", file)) return 0;

  std::string written;
  const bool converted = !failed(plugin_image("in.tpic", plugin_request::convert, qzt_options{}, written));
  std::vector<std::string> left = folder_names();
  if (!converted) {
    FUZZ_CHECK(target, (left == std::vector<std::string>{plugin_file, "in.tpic"}),
               "refused blocks left: " + joined(left));
    return 0;
  }
  FUZZ_CHECK(target, written == "in.bmp", "wrote another name");
  FUZZ_CHECK(target, header.size() >= 40, "a header block under 40 bytes was taken");
  const dib_extent e = dib_extent_of(header);
  FUZZ_CHECK(target, dib_fits(e, header.size(), pixels.size()), "blocks taken that do not fit");
  std::string expected = "BM";
  put_le32(expected, 14 + e.header_bytes + e.image_bytes);
  put_le32(expected, 0);
  put_le32(expected, 14 + e.header_bytes);
  expected.append(reinterpret_cast<const char *>(header.data()), size_t(e.header_bytes));
  expected.append(reinterpret_cast<const char *>(pixels.data()), size_t(e.image_bytes));
  FUZZ_CHECK(target, read_whole_file("in.bmp") == expected, "the BMP is not the blocks' bytes");
  return 0;
}
