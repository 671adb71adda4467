// The inputs of the interrupt tests: pictures, a QZT file of each kind and an EPS file whose
// outputs are large enough (about 72 MB each) that a run can be caught half-way through them.
#pragma once

#include <string>

#include "test_support.h"

struct large_inputs {
  ts::temp_dir dir;
  bool made = false;  // every file was written and compressed
  // n.bmp (noise, which the encoder stores) and n.qzt; c.bmp (a picture it codes) and c.qzt;
  // pic.x (n.bmp under a name that only the import plug-in reads); big.eps (n.bmp's bytes as
  // its PostScript section).
  large_inputs();
};
