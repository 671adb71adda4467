/* A C declaration that matches the printer definition record field by field, so that an
   exported .c file can initialise it. Shared by the C and the C++ side of the compile test. */
#ifndef C_DEFINITION_H
#define C_DEFINITION_H

#include <stdint.h>

struct c_definition {
  int32_t version;
  int32_t integer_items[8];
  const char *string_items[2];
  const char *code_items[8];
  int32_t code_lengths[8];
};

#ifdef __cplusplus
extern "C" {
#endif
/* The exported fixture, compiled by the C compiler in its own mode, in strict C99 (where
   trigraphs are replaced) and in GNU C11. */
extern const struct c_definition exported_definition;
extern const struct c_definition exported_definition_c99;
extern const struct c_definition exported_definition_gnu11;
#ifdef __cplusplus
}
#endif

#endif
