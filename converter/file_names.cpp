// Input and output names of one file argument.
#include "file_names.h"
#include "platform.h"

// Settles the input name by probing the disk, the typed name before the one with the extension
// added, then cuts the output name from whichever was found.
int derive_file_names(std::string_view typed, std::string_view input_ext,
                      std::string_view output_ext, std::string &input, std::string &output) {
  input = native_file_name(typed);
  output.clear();
  if (input.size() > MAX_FILE_NAME) return names_too_long;
  if (!file_exists(input.c_str())) {
    input += input_ext;
    if (input.size() > MAX_FILE_NAME) return names_too_long;
    if (!file_exists(input.c_str())) return names_not_found;
  }
  std::size_t last = input.rfind(name_separator());
  std::size_t component = last == std::string::npos ? 0 : last + 1;
  // Searching from the last component on keeps dots in directory names out of it: with "/" as
  // separator, "a.b/x.y.src" and ".cfg" give "a.b/x.cfg".
  std::size_t dot = input.find('.', component);
  output = input.substr(0, dot == std::string::npos ? input.size() : dot);
  output += output_ext;
  if (output.size() > MAX_FILE_NAME) return names_too_long;
  return names_ok;
}
