/* The C export of the fixture definition, written at build time, compiled as the initialiser
   of a record declared like the converter's. Built once in the compiler's own C mode and once
   in each of the modes the export must also suit (EXPORTED_DEFINITION names each copy). */
#include <stddef.h>

#include "c_definition.h"

#ifndef EXPORTED_DEFINITION
#define EXPORTED_DEFINITION exported_definition
#endif

const struct c_definition EXPORTED_DEFINITION =
#include "fixture_definition.c"
;
