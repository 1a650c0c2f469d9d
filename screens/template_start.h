// The start that tovarin, zefford and ulmsted share: take the two names from the command
// line or one answer at the prompt, refuse an output that is one of the inputs, create
// the output and copy the BMP header from the template file into it.
//
// This is program code shared by the three mains: it prints and ends the program with
// the I/O error report on a failed file operation, as those programs do.
#pragma once

#include <string_view>

#include "common/result.h"
#include "platform/file.h"
#include "screens/bmp.h"
#include "screens/program_names.h"

namespace zx::screens {

struct TemplateStart {
  std::string_view prompt;            // "File Name (scr):"
  std::string_view source_extension;  // the default extension of the prompt's answer: "scr"
  const Template& header;        // the template file and how much of it is copied
};

struct StartedConversion {
  FileNames names;
  platform::File output;  // created, the template's header already written
};

// The started conversion, or the exit status when the run ends here: 1 at the end of
// input or when the output is an input, 2 when the template cannot be found or opened
// (nothing is created then).
Result<StartedConversion, int> start_template_conversion(int argc, char** argv, const TemplateStart& start);

}  // namespace zx::screens
