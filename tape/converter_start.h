// The command-line shape and the start that the TZX and TAP converters (ormelt, gimbrel)
// share: one or two arguments, the output named after the input when only one is given,
// the input opened, the output created before the input is examined, and the whole
// input loaded into memory. Program code: every failure ends the program through Error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "tape/input_buffer.h"

namespace zx::tape {

struct ConverterFiles {
  std::string output_name;
  platform::File output;  // created (emptied), nothing written yet
  InputBuffer input;      // the whole input file
};

// Nothing when the arguments do not fit: the usage text has been printed then, and the
// program ends with status 1.
std::optional<ConverterFiles> start_converter(int argc, char** argv, std::string_view usage,
                                              std::string_view output_extension);

}  // namespace zx::tape
