#include "tape/converter_start.h"

#include "platform/console.h"
#include "platform/names.h"
#include "tape/error.h"

namespace zx::tape {

std::optional<ConverterFiles> start_converter(int argc, char** argv, std::string_view usage,
                                              std::string_view output_extension) {
  if (argc < 2 || argc > 3) {
    console::write(usage);
    return std::nullopt;
  }
  const std::string input_name = argv[1];
  std::string output_name = argc == 3 ? std::string(argv[2]) : platform::replace_extension(input_name, output_extension);

  auto input = platform::File::open_read(input_name);
  if (!input) Error("Input file not found!");
  if (platform::same_file(input_name, output_name)) Error("Input and output are the same file!");
  auto output = platform::File::create(output_name);
  if (!output) Error("Cannot create output file " + output_name + "!");

  auto loaded = load_input(*input);
  if (!loaded) {
    Error(loaded.error() == LoadError::not_enough_memory ? "Not enough memory to load input file!"
                                                         : "Cannot read input file!");
  }
  return ConverterFiles{std::move(output_name), std::move(*output), std::move(*loaded)};
}

}  // namespace zx::tape
