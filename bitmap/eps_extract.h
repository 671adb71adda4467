// Cutting the PostScript section out of an EPS file that carries a binary header (-p).
#pragma once

// Does the whole -p work for the file; its failures end the process.
void extract_eps_postscript(const char *name);
