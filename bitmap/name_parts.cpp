// Splitting and lengthening file names; the platform layer says which bytes separate and which
// bytes hide the byte after them.
#include "name_parts.h"

#include <cstring>

#include "platform.h"

name_parts split_name(const char *name) {
  name_parts p;
  for (size_t i = 0; name[i] != '\0'; i++) {
    auto c = static_cast<unsigned char>(name[i]);
    if (platform_lead_byte(c)) {
      // Steps over the byte after a lead byte, so a dot or separator value there does not split
      // the name; a lead byte just before the terminator must not carry the loop past it.
      if (name[i + 1] != '\0') i++;
    } else if (platform_name_separator(c)) {
      p.base = i + 1;
    } else if (c == '.') {
      p.dot = i;
    }
  }
  return p;
}

bool name_set(name_buffer &b, const char *name) {
  size_t n = std::strlen(name);
  // A length equal to the buffer's size is refused too, since the terminator needs a byte.
  if (n >= sizeof b.text) return false;
  std::memcpy(b.text, name, n + 1);
  b.len = n;
  b.parts = split_name(b.text);
  return true;
}

bool name_append(name_buffer &b, const char *ext) {
  size_t n = std::strlen(ext);
  if (b.len + n >= sizeof b.text) return false;
  std::memcpy(b.text + b.len, ext, n + 1);
  // Must run before the length grows: the new dot sits at the old end.
  if (ext[0] == '.') b.parts.dot = b.len;
  b.len += n;
  return true;
}

bool name_replace_extension(name_buffer &b, const char *ext) {
  if (!has_extension(b.parts)) return name_append(b, ext);
  size_t n = std::strlen(ext);
  if (b.parts.dot + n >= sizeof b.text) return false;
  std::memcpy(b.text + b.parts.dot, ext, n + 1);
  b.len = b.parts.dot + n;
  return true;
}

bool derive_name(char (&out)[derived_name_size], const char *src, size_t from, const name_parts &p,
                 const char *ext) {
  // A dot that starts the base name or lies in a directory ends nothing: "a.bmp" from 0 with
  // ".qzt" gives "a.qzt", but ".bmp" gives ".bmp.qzt".
  size_t end = p.dot > p.base && p.dot >= from ? p.dot : std::strlen(src);
  size_t n = std::strlen(ext);
  if (end < from || end - from + n >= derived_name_size) return false;
  std::memcpy(out, src + from, end - from);
  std::memcpy(out + (end - from), ext, n + 1);
  return true;
}
