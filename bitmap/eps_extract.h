// Cutting the PostScript section out of an EPS file that carries a binary header (-p).
#pragma once

#include <string>

#include "qzt_status.h"

// The first four bytes of an EPS file with a DOS binary header.
inline constexpr unsigned char eps_signature[4] = {0xC5, 0xD0, 0xD3, 0xC6};

// Does the whole -p work for the file. On success `report` is the text that tells where the
// section and the former file are.
qzt_outcome extract_eps_postscript(const char *name, std::string &report);
