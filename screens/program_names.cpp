#include "screens/program_names.h"

#include "platform/file.h"
#include "platform/names.h"

namespace zx::screens {

namespace {

// The name with the default extension, or with the extension appended where it has another.
std::string default_or_appended(std::string_view name, std::string_view extension, platform::NameUse use) {
  if (auto named = platform::with_default_extension(name, extension, use)) return *named;
  return std::string(name) + "." + std::string(extension);
}

}  // namespace

FileNames names_from_answer(std::string_view answer, std::string_view source_extension,
                            std::string_view output_extension) {
  FileNames names;
  names.source = default_or_appended(answer, source_extension, platform::NameUse::read);
  std::string_view stem = answer;
  const std::size_t typed = source_extension.size() + 1;
  if (platform::has_extension(answer, source_extension) && platform::last_component(answer).size() > typed) {
    stem = answer.substr(0, answer.size() - typed);
  }
  names.output = default_or_appended(stem, output_extension, platform::NameUse::write);
  return names;
}

std::optional<std::string> input_overwritten_by(const std::string& output, std::initializer_list<std::string> inputs) {
  for (const auto& input : inputs) {
    if (platform::same_file(output, input)) return input;
  }
  return std::nullopt;
}

}  // namespace zx::screens
