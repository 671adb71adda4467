// The table of vandro's fuzz targets.
#include "fuzz_targets.h"

namespace {

constexpr fuzz_target targets[] = {
    {"binary_definition", fuzz_binary_definition, quiet_vandro},
    {"source_parser", fuzz_source_parser, quiet_vandro},
    {"source_writer", fuzz_source_writer, quiet_vandro},
};

}  // namespace

std::span<const fuzz_target> fuzz_targets() { return targets; }
