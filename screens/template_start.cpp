#include "screens/template_start.h"

#include "platform/checked_io.h"
#include "platform/console.h"
#include "platform/io_error.h"
#include "platform/templates.h"

namespace zx::screens {

Result<StartedConversion, int> start_template_conversion(int argc, char** argv, const TemplateStart& start) {
  FileNames names;
  if (argc == 3) {
    names = names_from_arguments(argv[1], argv[2]);
  } else {
    console::write(start.prompt);
    auto answer = console::read_line();
    if (!answer) return fail(1);
    names = names_from_answer(*answer, start.source_extension, "bmp");
    console::write("\n");
  }

  // The template is found and read before the output is created: a missing template
  // leaves no empty picture behind.
  auto missing_template = [&] {
    console::print("*** ERROR ***     No BMP header:\"%s\".", start.header.name);
    return fail(2);
  };
  std::optional<std::string> template_path = platform::find_template(start.header.name);
  if (!template_path) return missing_template();

  if (auto input = input_overwritten_by(names.output, {names.source, *template_path})) {
    console::print("Input and output are the same file: %s\n", input->c_str());
    return fail(1);
  }

  auto header = read_template(*template_path, start.header.copy_size);
  if (!header) {
    if (header.error().step == TemplateStep::open) return missing_template();
    platform::io_error_exit(header.error().error, start.header.name);
  }

  auto output = platform::xcreate(names.output);
  platform::xwrite(output, *header, names.output);
  return StartedConversion{std::move(names), std::move(output)};
}

}  // namespace zx::screens
