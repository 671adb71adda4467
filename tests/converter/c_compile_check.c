/* The C export of the fixture definition, written at build time, compiled as the initialiser
   of a record declared like the converter's. */
#include <stddef.h>

#include "c_definition.h"

const struct c_definition exported_definition =
#include "fixture_definition.c"
;
