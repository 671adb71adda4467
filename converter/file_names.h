// The driver's file-name rules: from a name as typed to the input file that exists and the
// output file beside it.
#pragma once

#include <string>
#include <string_view>

// Longest file name the driver accepts (its name buffers hold 256 bytes with the end byte).
inline constexpr std::size_t MAX_FILE_NAME = 255;

enum derive_result : int { names_ok = 0, names_not_found = -1, names_too_long = -2 };

// input: the typed name as used (native_file_name), or that name with `input_ext` appended
// when no file of the first name exists; fails with names_not_found when neither exists.
// output: the input name whose last component loses everything from its first "." on and gets
// `output_ext` (appended when the component has no "."). names_too_long when a name tried or
// derived would exceed MAX_FILE_NAME.
int derive_file_names(std::string_view typed, std::string_view input_ext,
                      std::string_view output_ext, std::string &input, std::string &output);
