// Test helper: sends the converter's messages to a file of a temporary folder for the lifetime
// of the object, so that a unit test can compare the exact texts reported.
#pragma once

#include <cstdio>
#include <string>

#include "messages.h"
#include "test_support.h"

struct message_capture {
  ts::temp_dir dir;
  std::string path = dir / "messages.txt";
  FILE *file = std::fopen(path.c_str(), "w+b");

  message_capture() { set_message_stream(file); }
  ~message_capture() {
    set_message_stream(nullptr);
    if (file) std::fclose(file);
  }
  message_capture(const message_capture &) = delete;
  message_capture &operator=(const message_capture &) = delete;

  // Everything reported since the last call.
  std::string take() {
    std::string s;
    if (!file) return s;
    std::fflush(file);
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) s.push_back(char(c));
    std::fclose(file);
    file = std::fopen(path.c_str(), "w+b");
    set_message_stream(file);
    return s;
  }
};
