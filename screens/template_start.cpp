#include "screens/template_start.h"

#include "platform/console.h"
#include "platform/io_error.h"

namespace zx::screens {

Result<StartedConversion, int> start_template_conversion(int argc, char** argv, const TemplateStart& start) {
  FileNames names;
  if (argc == 3) {
    names = names_from_arguments(argv[1], argv[2]);
  } else {
    console::write(start.prompt);
    auto answer = console::read_line();
    if (!answer) return fail(1);
    names = names_from_answer(*answer, start.source_extension, ".bmp");
    console::write("\n");
  }

  if (auto input = input_overwritten_by(names.output, {names.source, start.header.name})) {
    console::print("Input and output are the same file: %s\n", input->c_str());
    return fail(1);
  }

  auto output = platform::File::create(names.output);
  if (!output) platform::io_error_exit(output.error(), names.output);

  auto header = read_template(start.header.name, start.header.copy_size);
  if (!header) {
    if (header.error().step == TemplateStep::open) {
      console::print("*** ERROR ***     No BMP header:\"%s\".", start.header.name);
      return fail(2);
    }
    platform::io_error_exit(header.error().error, start.header.name);
  }
  if (auto written = output->write_all(*header); !written) platform::io_error_exit(written.error(), names.output);
  return StartedConversion{std::move(names), std::move(*output)};
}

}  // namespace zx::screens
