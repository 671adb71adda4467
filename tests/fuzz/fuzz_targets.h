// The fuzz targets, one per reader, and their table (name, function, start hook).
#pragma once

#include <span>

#include "fuzz_support.h"

// Start hook of the vandro targets: their messages go to `quiet` when it is given.
void quiet_vandro(FILE *quiet);

int fuzz_binary_definition(fuzz_bytes input);
int fuzz_source_parser(fuzz_bytes input);
int fuzz_source_writer(fuzz_bytes input);

// Every target of the build (the qzt ones only where bitmap's readers are built).
std::span<const fuzz_target> fuzz_targets();
