// zxferry add: Hobeta, tape or raw files added to a TRD, SCL, FDI, TAP or TZX file, edited
// in place as TR-DOS does, or to a new container (--new). Nothing is changed when any file
// cannot be added. An existing TZX file keeps every byte of its own (header, descriptive
// blocks, turbo timings): the new blocks are appended to it as standard speed blocks.
#include "tape/tap.h"
#include "tape/tzx.h"
#include "zxferry/commands.h"
#include "zxferry/sources.h"

namespace zx::ferry {

namespace {

// What the files to add hold: TR-DOS files, or tape blocks for a tape container (which
// view the inputs' bytes and the storage).
struct Additions {
  std::vector<InputFile> inputs;
  std::vector<trdos::DiskFile> files;
  std::vector<tape::TapeBlock> blocks;
  std::vector<std::shared_ptr<ByteVector>> storage;
};

// A raw file: its bytes as a code file of --name and --start.
void add_raw(const AddArgs& args, const std::string& path, ByteSpan input, Additions& add, Outcome& o,
             std::vector<std::string>& warnings) {
  if (args.name.empty() || !args.start) return o.fail(path, "a raw file needs both --name and --start");
  if (input.size() > trdos::kMaxFileLength) return o.fail(path, "longer than a TR-DOS file holds");
  add.files.push_back(trdos::make_code_file(args.name, static_cast<std::uint16_t>(*args.start), input));
  if (args.name.size() > trdos::kNameSize)
    warnings.push_back(args.name + ": the name is cut to " + std::to_string(trdos::kNameSize) + " characters");
}

// A Hobeta file or a tape: its files, or its blocks for a tape.
void add_recognised(const AddArgs& args, const std::string& path, ByteSpan input, bool to_tape, Additions& add,
                    Outcome& o, std::vector<std::string>& warnings) {
  Identification id = identify(input, path);
  if (!id.recognised || !(id.best.format == Format::hobeta || is_tape(id.best.format)))
    return o.fail(path, "neither a Hobeta file nor a tape (give --name and --start for a raw file)");
  auto c = read_contents(input, id.best.format, args.options);
  if (!c) return o.fail(path, c.error());
  for (const std::string& s : c->warnings) warnings.push_back(path + ": " + s);
  if (to_tape) {
    auto more = tape_of(*c, args.options, warnings);
    if (c->storage) add.storage.push_back(c->storage);
    add.blocks.insert(add.blocks.end(), more.begin(), more.end());
  } else {
    trdos::Disk d = disk_of(*c, warnings);
    add.files.insert(add.files.end(), d.files.begin(), d.files.end());
  }
}

void read_additions(const AddArgs& args, FileSystem& files, bool to_tape, Additions& add, Outcome& o,
                    std::vector<std::string>& warnings) {
  add.inputs.resize(args.files.size());
  for (std::size_t i = 0; i < args.files.size(); ++i) {
    const std::string& path = args.files[i];
    auto bytes = files.open_input(path);
    if (!bytes) {
      o.fail(path, bytes.error());
      continue;
    }
    add.inputs[i] = std::move(*bytes);
    if (!args.name.empty() || args.start.has_value())
      add_raw(args, path, add.inputs[i].bytes(), add, o, warnings);
    else
      add_recognised(args, path, add.inputs[i].bytes(), to_tape, add, o, warnings);
  }
}

// The files go onto the tape as blocks after its own, or onto the disk.
void put_additions(const AddArgs& args, Contents& container, Additions& add, Outcome& o,
                   std::vector<std::string>& warnings) {
  if (container.is_tape) {
    for (const trdos::DiskFile& f : add.files) {
      trdos::Warnings w;
      add.storage.push_back(std::make_shared<ByteVector>(trdos::tap_from_file(f, trdos::ExtractOptions{}, w)));
      warnings.insert(warnings.end(), w.begin(), w.end());
      auto read = tape::read_tap_blocks(*add.storage.back());
      if (read) add.blocks.insert(add.blocks.end(), read->blocks.begin(), read->blocks.end());
    }
    container.tape.blocks = add.blocks;
    return;
  }
  for (trdos::DiskFile& f : add.files) {
    if (!trdos::find_files(container.disk, std::string(f.name.begin(), f.name.end())).empty())
      warnings.push_back(trdos::shown_name(f) + ": a file of this name is on the disk already");
    auto added = trdos::add_file(container.disk, f);
    if (!added) o.fail(args.container, trdos::shown_name(f) + ": " + added.error().detail);
  }
}

// An existing TZX file as it is, followed by a standard speed block (pause one second,
// as every writer of standard blocks here uses) for each block from first_new on.
Result<tape::TapePieces, std::string> appended_tzx(ByteSpan original, const std::vector<tape::TapeBlock>& blocks,
                                                   std::size_t first_new) {
  // A tape block is at most 65535 bytes (longer data blocks are refused when read), so
  // each fits a standard speed block.
  tape::TapePieces out;
  for (std::size_t i = first_new; i < blocks.size(); ++i) tape::append_tzx_standard_block(out.heads, 1000, blocks[i].data);
  out.pieces = {original, ByteSpan(out.heads)};
  return out;
}

// Writes the changed container; the warnings are said (and failed under --strict) before.
// keep holds an existing container's bytes and own_blocks the number of its blocks.
void write_container(const AddArgs& args, FileSystem& files, Contents& container, Format format,
                     const InputFile& keep, std::size_t own_blocks, Outcome& o, std::vector<std::string>& warnings) {
  auto bytes = format == Format::tzx && !args.create ? appended_tzx(keep.bytes(), container.tape.blocks, own_blocks)
                                                      : write_target(container, format, args.options, warnings);
  if (!bytes) return o.fail(args.container, bytes.error());
  o.finish_warnings(args.container, warnings, args.common.strict);
  warnings.clear();
  if (o.failed()) return;
  // Editing the container in place is this command's job; a new one is not written over
  // an existing file without --force.
  auto written = files.write_output(args.container, bytes->pieces, OutputOptions{!args.create || args.common.force, nullptr});
  if (!written) o.fail(args.container, written.error());
}

}  // namespace

int run_add(const AddArgs& args, FileSystem& files, Report& report) {
  Outcome o;
  int status = 0;
  std::vector<std::string> warnings;
  InputFile keep;
  Format format = Format::trd;
  auto container = open_container(files, args.container, args.create, args.options, format, keep, warnings);
  if (!container) {
    report.message(args.container + ": " + container.error());
    return 1;
  }
  // A TZX file edited in place loses nothing of its own, so what reading it could not
  // carry as data blocks is no warning here.
  if (format == Format::tzx && !args.create) warnings.clear();
  Additions add;
  if (container->is_tape) add.blocks = container->tape.blocks;
  const std::size_t own_blocks = add.blocks.size();
  read_additions(args, files, container->is_tape, add, o, warnings);
  if (o.failed()) {
    o.say(args.container, "not changed");
    report.deliver(o, status);
    return status;
  }
  put_additions(args, *container, add, o, warnings);
  if (!o.failed()) write_container(args, files, *container, format, keep, own_blocks, o, warnings);
  if (o.failed()) o.say(args.container, "not changed");
  else o.finish_warnings(args.container, warnings, false);
  report.deliver(o, status);
  return status;
}

}  // namespace zx::ferry
