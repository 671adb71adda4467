// The fuzz targets, one per reader, and their table (name, function, start hook).
#pragma once

#include <span>

#include "fuzz_support.h"

// Start hook of the vandro targets: their messages go to `quiet` when it is given.
void quiet_vandro(FILE *quiet);

int fuzz_binary_definition(fuzz_bytes input);
int fuzz_source_parser(fuzz_bytes input);
int fuzz_source_writer(fuzz_bytes input);

void quiet_qzt(FILE *quiet);
int fuzz_bmp_compress(fuzz_bytes input);
int fuzz_qzt_decoder(fuzz_bytes input);
int fuzz_image_info(fuzz_bytes input);
int fuzz_eps(fuzz_bytes input);
int fuzz_metafile(fuzz_bytes input);
// Start hook of the BMP writer's target: finds the plug-in that hands the blocks over.
void find_fuzz_plugin(FILE *quiet);
int fuzz_plugin_bmp_writer(fuzz_bytes input);
// Our own import plug-ins, each through its entry points.
int fuzz_import_png(fuzz_bytes input);
int fuzz_import_jpeg(fuzz_bytes input);
int fuzz_import_gif(fuzz_bytes input);
int fuzz_import_tiff(fuzz_bytes input);
int fuzz_import_webp(fuzz_bytes input);
int fuzz_import_bmp(fuzz_bytes input);
int fuzz_import_qzt(fuzz_bytes input);

// The targets of one program (vandro or qzt): each fuzz program and each replay test links
// the targets of one program only, as the programs themselves share no code.
std::span<const fuzz_target> fuzz_targets();
