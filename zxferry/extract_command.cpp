// zxferry extract: the files of a tape, disk or Hobeta file, each as a new file in the
// target directory (Hobeta, raw or tape), under a safe name that never replaces anything.
#include "tape/tap.h"
#include "zxferry/commands.h"
#include "zxferry/names.h"
#include "zxferry/sources.h"

namespace zx::ferry {

namespace {

// The files the names choose (all when none is given), deleted ones left out. Every name
// must match something.
trdos::Disk select_files(const trdos::Disk& disk, const ExtractArgs& args, Outcome& o) {
  std::vector<bool> chosen(disk.files.size(), args.names.empty());
  for (const std::string& name : args.names) {
    auto found = trdos::find_files(disk, name);
    if (found.empty()) o.fail(args.container, name + ": no such file");
    for (std::size_t i : found) chosen[i] = true;
  }
  trdos::Disk selected = disk;
  selected.files.clear();
  for (std::size_t i = 0; i < disk.files.size(); ++i)
    if (chosen[i] && !disk.files[i].deleted) selected.files.push_back(disk.files[i]);
  return selected;
}

// The type letter as an extension, where a file name can carry it.
char type_extension(Byte type) {
  return type >= 0x21 && type < 0x7F && type != '/' && type != '\\' ? static_cast<char>(type) : '_';
}

std::vector<NamedFile> files_as(const trdos::Disk& selected, const std::string& as, std::vector<std::string>& warnings) {
  if (as == "hobeta") return hobeta_files(selected, warnings);
  std::vector<NamedFile> files;
  for (const trdos::DiskFile& f : selected.files) {
    NamedFile nf;
    std::string base = safe_name(ByteSpan(f.name));
    if (as == "raw") {
      nf.name = base + "." + std::string(1, type_extension(f.type));
      nf.bytes = trdos::data_bytes(f);
    } else {
      trdos::Warnings w;
      nf.name = base + ".tap";
      nf.bytes = trdos::tap_from_file(f, trdos::ExtractOptions{}, w);
      warnings.insert(warnings.end(), w.begin(), w.end());
    }
    files.push_back(std::move(nf));
  }
  return files;
}

}  // namespace

int run_extract(const ExtractArgs& args, FileSystem& files, Report& report) {
  Outcome o;
  std::vector<std::string> warnings;
  InputFile keep;
  auto contents = open_source(files, args.container, args.options, warnings, keep);
  if (!contents) {
    report.message(args.container + ": " + contents.error());
    return 1;
  }
  trdos::Disk selected = select_files(disk_of(*contents, warnings), args, o);
  std::vector<NamedFile> extracted = files_as(selected, args.as, warnings);
  // Under --strict a warning fails the container: decided before anything is written.
  if (args.common.strict && !warnings.empty()) extracted.clear();
  auto written = files.write_new_files(args.directory, extracted);
  if (!written) {
    report.message(args.directory + ": " + written.error());
    return 1;
  }
  for (std::size_t i = 0; i < extracted.size(); ++i) {
    const auto& name = (*written)[i];
    if (!name) o.fail(args.directory + "/" + extracted[i].name, name.error());
    else o.print(args.directory + "/" + *name + "\n");
  }
  o.finish_warnings(args.container, warnings, args.common.strict);
  int status = 0;
  report.deliver(o, status);
  return status;
}

}  // namespace zx::ferry
