// How the screen-to-BMP converters get their file names, and the guard that keeps them
// from emptying one of their own inputs. Plain computations; the mains do the talking.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace zx::screens {

struct FileNames {
  std::string source;
  std::string output;
};

// Two arguments are the source and the output as given.
inline FileNames names_from_arguments(const char* source, const char* output) { return {source, output}; }

// One answer at the prompt names both: answer + source extension, answer + output extension.
inline FileNames names_from_answer(std::string_view answer, std::string_view source_extension,
                                   std::string_view output_extension) {
  return {std::string(answer) + std::string(source_extension), std::string(answer) + std::string(output_extension)};
}

// The first of inputs that is the same existing file as output, if any. The output is
// created before the inputs are read, so such a run would destroy that input.
std::optional<std::string> input_overwritten_by(const std::string& output, std::initializer_list<std::string> inputs);

}  // namespace zx::screens
