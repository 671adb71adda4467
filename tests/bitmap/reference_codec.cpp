// The reference QZT coding: transform into a copy, count nibbles, cut into runs, one item after
// another; the decoder produces the transformed bytes and then undoes the transform.
#include "reference_codec.h"

namespace ref {

bytes transform(const bytes &p, size_t rb) {
  bytes t(p.size());
  for (size_t i = 0; i < p.size(); i++) {
    if (i == 0)
      t[i] = p[i];
    else if (i < rb)
      t[i] = p[i] ^ p[i - 1];
    else
      t[i] = p[i] ^ p[i - rb];
  }
  return t;
}

bytes untransform(const bytes &t, size_t rb) {
  bytes p = t;
  // Works in place and must run upwards: the byte to the left or one row above has to be restored
  // already when it is XORed in. Byte 0 was stored unchanged, so the loop starts at 1.
  for (size_t i = 1; i < p.size(); i++) p[i] ^= i < rb ? p[i - 1] : p[i - rb];
  return p;
}

namespace {
// Writes the low n bytes of c, highest byte first, as decode() reads them back: c = 300 with n = 2
// gives 01 2C.
void count(bytes &o, uint64_t c, int n) {
  for (int k = n - 1; k >= 0; k--) o.push_back(static_cast<uint8_t>(c >> (8 * k)));
}
// A byte whose high nibble equals the escape would be read as an escape item, so it is split: with
// e = 1, 0x15 becomes 10 05.
void literal(bytes &o, uint8_t v, unsigned e) {
  if (v >> 4 == e) {
    o.push_back(static_cast<uint8_t>(e << 4));
    o.push_back(v & 15);
  } else {
    o.push_back(v);
  }
}
}  // namespace

std::optional<coded> encode(const bytes &p, size_t rb, size_t h) {
  size_t n = rb * h;
  if (n == 0) return std::nullopt;
  bytes t = transform(p, rb);
  size_t hist[16] = {};
  for (uint8_t b : t) hist[b >> 4]++;
  // Picks the rarest high nibble, the lowest one on a tie. Nibble 0 is left out because a lone
  // zero byte is written as a plain 0.
  unsigned e = 1;
  for (unsigned k = 1; k < 16; k++)
    if (hist[k] < hist[e]) e = k;
  const uint8_t E = static_cast<uint8_t>(e << 4);
  bytes o;
  size_t i = 0;
  while (i < n) {
    size_t j = i;
    while (j < n && t[j] == t[i]) j++;
    uint8_t v = t[i];
    size_t r = j - i;
    if (v != 0) {
      literal(o, v, e);
      if (r == 2) literal(o, v, e);
      if (r >= 3) {
        // The literal covers one byte and the decoder adds m + 1 copies: a run of 5 gives m = 3,
        // written as E then E3.
        size_t m = r - 2;
        o.push_back(E);
        if (m <= 24) o.push_back(static_cast<uint8_t>(0xE0 + m));
        else if (m <= 255) { o.push_back(0xFC); count(o, m, 1); }
        else if (m <= 65535) { o.push_back(0xFB); count(o, m, 2); }
        else if (m <= 16777215) { o.push_back(0xFA); count(o, m, 3); }
        else { o.push_back(0xF9); count(o, m, 4); }
      }
    } else if (r == 1) {
      o.push_back(0);
    } else {
      // The decoder adds the 1 back. 16 zeros give c = 15 and fit one byte; 17 give c = 16, the
      // smallest second byte that is not taken for a split literal.
      size_t c = r - 1;
      if (c <= 15) o.push_back(static_cast<uint8_t>(E + c));
      else if (c <= 224) { o.push_back(E); o.push_back(static_cast<uint8_t>(c)); }
      else if (c <= 65535) { o.push_back(E); o.push_back(0xFF); count(o, c, 2); }
      else if (c <= 16777215) { o.push_back(E); o.push_back(0xFE); count(o, c, 3); }
      else { o.push_back(E); o.push_back(0xFD); count(o, c, 4); }
    }
    if (o.size() >= n) return std::nullopt;
    i = j;
  }
  return coded{o, E};
}

std::optional<bytes> decode(const bytes &s, size_t rb, size_t h, uint8_t escape) {
  const size_t n = rb * h;
  const unsigned e = escape >> 4;
  const uint8_t E = static_cast<uint8_t>(e << 4);
  bytes t;
  size_t k = 0;
  // Stops at n, so an oversized count cannot grow the output past the picture.
  auto zeros = [&](uint64_t c) { while (c-- && t.size() < n) t.push_back(0); };
  while (t.size() < n) {
    if (k >= s.size()) return std::nullopt;
    uint8_t b = s[k++];
    if (b >> 4 != e) { t.push_back(b); continue; }
    if (b != E) { zeros((b & 15) + 1); continue; }
    if (k >= s.size()) return std::nullopt;
    uint8_t d = s[k++];
    if (d < 0x10) { t.push_back(static_cast<uint8_t>(E + d)); continue; }
    if (d <= 0xE0) { zeros(d + 1); continue; }
    uint64_t c;
    bool repeat = d <= 0xFC;
    if (d <= 0xF8) {
      c = d - 0xE0;
    } else {
      // Length of the count that follows: FC to F9 mean 1 to 4 bytes for a repeat, FF to FD mean 2
      // to 4 bytes for zeros.
      size_t nb = repeat ? 0xFD - d : 0x101 - d;
      if (s.size() - k < nb) return std::nullopt;
      c = 0;
      for (size_t q = 0; q < nb; q++) c = c << 8 | s[k++];
    }
    if (repeat) {
      // There is no byte to repeat yet, and back() on an empty vector is undefined.
      if (t.empty()) return std::nullopt;
      uint8_t v = t.back();
      for (uint64_t q = 0; q <= c && t.size() < n; q++) t.push_back(v);
    } else {
      zeros(c + 1);
    }
  }
  return untransform(t, rb);
}

}  // namespace ref
