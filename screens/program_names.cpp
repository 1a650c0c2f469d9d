#include "screens/program_names.h"

#include "platform/file.h"

namespace zx::screens {

std::optional<std::string> input_overwritten_by(const std::string& output, std::initializer_list<std::string> inputs) {
  for (const auto& input : inputs) {
    if (platform::same_file(output, input)) return input;
  }
  return std::nullopt;
}

}  // namespace zx::screens
