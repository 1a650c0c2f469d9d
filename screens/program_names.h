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

// One answer at the prompt names both files: the source gets its default extension
// (an answer already ending in it is used as typed; one without an extension gets it in
// lower case, or in upper case when only such a file exists; another extension keeps it
// and gets the extension appended), and the output is the answer with the source's
// extension, when typed, replaced by the output's: "pic" and "pic.scr" both give pic.bmp.
// Extensions are given without their dot: "scr", "bmp".
FileNames names_from_answer(std::string_view answer, std::string_view source_extension,
                            std::string_view output_extension);

// The first of inputs that is the same existing file as output, if any. The output is
// created before the inputs are read, so such a run would destroy that input.
std::optional<std::string> input_overwritten_by(const std::string& output, std::initializer_list<std::string> inputs);

}  // namespace zx::screens
