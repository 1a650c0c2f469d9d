#include "zxferry/sources.h"

#include <algorithm>

#include "hobeta/hobeta.h"
#include "zxferry/names.h"
#include "zxferry/picture_cli.h"
#include "zxferry/sound_sources.h"

namespace zx::ferry {

namespace {

// One entry of a Hobeta directory: its one file, or why it is left out.
Result<trdos::DiskFile, std::string> read_hobeta_entry(FileSystem& files, const std::string& full,
                                                       const std::string& name, const ConvertOptions& options) {
  auto bytes = files.open_input(full);
  if (!bytes) return fail(bytes.error());
  ByteSpan b = bytes->bytes();
  if (identify(b, name).best.format != Format::hobeta ||
      hobeta::check_hobeta(b.first(std::min<std::size_t>(b.size(), hobeta::kHeaderSize)), b.size()) !=
          hobeta::HobetaCheck::valid)
    return fail(std::string("not a Hobeta file; left out"));
  auto one = read_contents(b, Format::hobeta, options);
  if (!one) return fail(one.error());
  return one->disk.files.front();
}

// A directory of Hobeta files as one source: every regular file in it that is a valid
// Hobeta file, in byte order of the names.
Result<Contents, std::string> read_hobeta_directory(FileSystem& files, const std::string& path,
                                                   const ConvertOptions& options, std::vector<std::string>& notes) {
  auto names = files.list_directory(path);
  if (!names) return fail(names.error());
  Contents contents;
  contents.format = Format::hobeta;
  contents.is_tape = false;
  contents.disk = trdos::new_disk(options.disk_type);
  for (const std::string& name : *names) {
    std::string full = path + "/" + name;
    if (files.status(full).kind != FileKind::regular) continue;
    auto file = read_hobeta_entry(files, full, name, options);
    if (!file) {
      notes.push_back(name + ": " + file.error());
      continue;
    }
    contents.disk.files.push_back(std::move(*file));
  }
  return contents;
}

}  // namespace

Result<Contents, std::string> open_source(FileSystem& files, const std::string& path, const ConvertOptions& options,
                                          std::vector<std::string>& warnings, InputFile& keep) {
  auto bytes = files.open_input(path);
  if (!bytes && path != "-" && files.status(path).kind == FileKind::directory)
    return read_hobeta_directory(files, path, options, warnings);
  if (!bytes) return fail(bytes.error());
  keep = std::move(*bytes);
  if (auto pulses = read_pulse_file(keep.bytes(), options, warnings)) return std::move(*pulses);
  Identification id = identify(keep.bytes(), path);
  if (!options.from && (!id.recognised || id.best.sureness != Sureness::certain)) {
    // A recording, as libsndfile's own detection finds one, before any loose guess.
    if (auto recording = read_recording(keep.bytes(), options, warnings)) return std::move(*recording);
  }
  if (options.from) {
    id.best = Candidate{*options.from, Sureness::certain, {}};
  } else if (!id.recognised) {
    return fail("not recognised: " + id.best.reason);
  } else if (id.best.sureness < Sureness::likely) {
    // Bytes that only happen to fit (a recording that starts like a tape) would become
    // garbage output: converting takes at least a likely recognition, or the user's word.
    const std::string name = format_name(id.best.format);
    return fail("recognised only weakly as " + name + " (" +
                id.best.reason + "); give --from " + name + " to convert it anyway");
  }
  auto contents = id.best.format == Format::archive && is_first_of_volumes(path, keep.bytes())
                      ? read_archive_volumes(path, options)
                      : read_contents(keep.bytes(), id.best.format, options);
  if (!contents) return fail(std::string(format_name(id.best.format)) + ": " + contents.error());
  warnings.insert(warnings.end(), contents->warnings.begin(), contents->warnings.end());
  return contents;
}

Result<Contents, std::string> open_container(FileSystem& files, const std::string& path, bool create,
                                             const ConvertOptions& options, Format& format, InputFile& keep,
                                             std::vector<std::string>& warnings) {
  const FileStatus st = files.status(path);
  if (create) {
    auto f = format_from_name(lower_extension(path));
    if (!f || !(is_disk(*f) || is_tape(*f)))
      return fail(std::string("give the new container a .trd, .scl, .fdi, .tap or .tzx name"));
    format = *f;
    Contents c;
    c.format = format;
    c.is_tape = is_tape(format);
    c.disk = trdos::new_disk(options.disk_type);
    if (st.kind != FileKind::missing && st.kind != FileKind::regular)
      return fail(std::string("exists and is not a regular file"));
    return c;
  }
  if (st.kind == FileKind::missing) return fail(std::string("does not exist (give --new to create it)"));
  auto c = open_source(files, path, options, warnings, keep);
  if (!c) return c;
  format = c->format;
  if (!(is_disk(format) || is_tape(format))) return fail(std::string("files can be added to TRD, SCL, FDI, TAP and TZX only"));
  return c;
}

bool is_picture_bytes(ByteSpan bytes, const std::string& path) {
  if (bytes.empty()) return false;
  Identification id = identify(bytes, path);
  // A kind the picture side reads that recognition does not name (TIFF, WebP).
  if (!id.recognised) return cli::is_picture_input(bytes);
  switch (id.best.format) {
    case Format::scr: case Format::tmx: case Format::mlt: case Format::img: case Format::bmp: case Format::pcx:
    case Format::png: case Format::jpeg: case Format::gif: return true;
    default: return false;
  }
}

}  // namespace zx::ferry
