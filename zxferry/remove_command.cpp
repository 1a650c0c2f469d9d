// zxferry remove: TR-DOS files marked deleted in a TRD, SCL or FDI image, edited in place
// as TR-DOS does; --compact moves the files after them down.
#include "zxferry/commands.h"
#include "zxferry/sources.h"

namespace zx::ferry {

int run_remove(const RemoveArgs& args, FileSystem& files, Report& report) {
  Outcome o;
  std::vector<std::string> warnings;
  InputFile keep;
  Format format = Format::trd;
  ConvertOptions options;
  auto container = open_container(files, args.container, false, options, format, keep, warnings);
  if (!container) {
    report.message(args.container + ": " + container.error());
    return 1;
  }
  if (container->is_tape) {
    report.message(args.container + ": files are removed from TRD, SCL and FDI images");
    return 1;
  }
  for (const std::string& name : args.names) {
    auto found = trdos::find_files(container->disk, name);
    if (found.empty()) o.fail(args.container, name + ": no such file");
    for (std::size_t i : found) trdos::remove_file(container->disk, i);
  }
  if (!o.failed()) {
    if (args.compact) trdos::compact(container->disk);
    auto bytes = write_target(*container, format, options, warnings);
    if (!bytes) o.fail(args.container, bytes.error());
    else if (auto written = files.write_output(args.container, bytes->pieces, OutputOptions{true, nullptr}); !written)
      o.fail(args.container, written.error());
  }
  if (o.failed()) o.say(args.container, "not changed");
  o.finish_warnings(args.container, warnings, false);
  int status = 0;
  report.deliver(o, status);
  return status;
}

}  // namespace zx::ferry
