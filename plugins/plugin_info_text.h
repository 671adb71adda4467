// GetPluginInfo's answer: copies text number `number` of a plug-in's table into the caller's
// buffer, cut to fit and always terminated.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

inline int copy_info_text(std::span<const char *const> texts, int32_t number, char *buffer,
                          int32_t size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  if (number < 0 || static_cast<std::size_t>(number) >= texts.size()) return 0;
  std::size_t n = std::strlen(texts[number]);
  if (n >= static_cast<std::size_t>(size)) n = static_cast<std::size_t>(size) - 1;
  std::memcpy(buffer, texts[number], n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}
