// File names as the command line handles them: a working buffer of 512 bytes, its split into
// the last dot and the start of the base name, and the names derived from it.
#pragma once

#include <cstddef>

// Both positions index the name; 0 when there is no dot or no directory part.
struct name_parts {
  size_t dot = 0;   // the last "."
  size_t base = 0;  // just after the last separator
};

// The working copy of a typed name: at most 511 characters.
struct name_buffer {
  char text[512] = {};
  size_t len = 0;
  name_parts parts;
};

// Derived names (base name, QZT output, .bb file) hold at most 255 characters.
constexpr size_t derived_name_size = 256;

// Walks the name byte by byte; a lead byte of a double-byte character hides the byte after it.
name_parts split_name(const char *name);
// A name has an extension when its last dot lies after its directory part and is not the
// first byte of the base name.
inline bool has_extension(const name_parts &p) { return p.dot > p.base; }

// Copies and splits `name`; false when it is longer than 511 characters.
bool name_set(name_buffer &b, const char *name);
// Writes `ext` at the end and moves the dot to it; false (nothing changed) when it does not fit.
bool name_append(name_buffer &b, const char *ext);
// Writes `ext` at the dot when the name has an extension, at the end otherwise.
bool name_replace_extension(name_buffer &b, const char *ext);

// out = src[from..] with its extension (split `p` of src) replaced
// by `ext`, or with `ext` appended when it has none; false when the result would not fit
// derived_name_size.
bool derive_name(char (&out)[derived_name_size], const char *src, size_t from, const name_parts &p,
                 const char *ext);
