// The table of qzt's fuzz targets.
#include "fuzz_targets.h"

namespace {

// Pairs the name of each qzt target with its function and start hook, for a runner to walk through
// fuzz_targets.
constexpr fuzz_target targets[] = {
    {"bmp_compress", fuzz_bmp_compress, quiet_qzt},
    {"qzt_decoder", fuzz_qzt_decoder, quiet_qzt},
    {"image_info", fuzz_image_info, quiet_qzt},
    {"eps", fuzz_eps, quiet_qzt},
    {"metafile", fuzz_metafile, quiet_qzt},
    {"plugin_bmp_writer", fuzz_plugin_bmp_writer, find_fuzz_plugin},
    {"import_png", fuzz_import_png, nullptr},
    {"import_jpeg", fuzz_import_jpeg, nullptr},
    {"import_gif", fuzz_import_gif, nullptr},
    {"import_tiff", fuzz_import_tiff, nullptr},
    {"import_webp", fuzz_import_webp, nullptr},
    {"import_bmp", fuzz_import_bmp, nullptr},
    {"import_qzt", fuzz_import_qzt, nullptr},
};

}  // namespace

// The span borrows the constant array, which has static storage, so it stays valid for the whole
// run.
std::span<const fuzz_target> fuzz_targets() { return targets; }
