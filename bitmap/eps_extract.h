// Cutting the PostScript section out of an EPS file that carries a binary header (-p).
#pragma once

#include <string>

#include "qzt_status.h"

// Does the whole -p work for the file. On success `report` is the text that tells where the
// section and the former file are.
qzt_outcome extract_eps_postscript(const char *name, std::string &report);
