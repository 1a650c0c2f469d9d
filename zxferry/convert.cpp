#include "zxferry/convert.h"

#include "archive/member_decoding.h"
#include "fdi/fdi_disk.h"
#include "hobeta/hobeta.h"
#include "hobeta/hobeta_files.h"
#include "tape/tap.h"
#include "zxferry/names.h"

namespace zx::ferry {

namespace {

void add_warnings(std::vector<std::string>& to, const trdos::Warnings& from) {
  to.insert(to.end(), from.begin(), from.end());
}

Result<Contents, std::string> disk_contents(Format format, Result<trdos::DiskRead, trdos::DiskError> read) {
  if (!read) return fail(read.error().detail);
  Contents c;
  c.format = format;
  c.is_tape = false;
  c.disk = std::move(read->disk);
  add_warnings(c.warnings, read->warnings);
  return c;
}

// The members of a one-volume archive, unpacked and checked as the classic extractor
// does, as TR-DOS files: each member's Hobeta header and its body.
Result<Contents, std::string> archive_contents(archive::VolumeSource& volumes, const std::string& name,
                                               archive::VolumeMode mode, const ConvertOptions& options) {
  ByteVector packed(archive::kBufferSize);
  ByteVector unpacked(archive::kBufferSize);
  archive::KrattleReader reader(volumes, name, mode, packed);
  archive::Exploder exploder;  // keeps each configuration's tables for the members after
  if (reader.open_volume() != archive::ReadResult::volume_opened) return fail(std::string("it is not a readable archive"));
  Contents c;
  c.format = Format::archive;
  c.is_tape = false;
  c.disk = trdos::new_disk(options.disk_type);
  for (;;) {
    archive::Member member;
    archive::ReadResult r = reader.next_member(member);
    if (r == archive::ReadResult::end) break;
    if (r != archive::ReadResult::done) {
      c.warnings.push_back(r == archive::ReadResult::missing_volume
                               ? "the archive goes on in a volume that is missing (" + reader.archive_name() + ")"
                               : "the archive ends inside a member");
      break;
    }
    const std::string name = member.display_name;
    const archive::CheckedMember checked = archive::check_member(exploder, member, packed, unpacked);
    switch (checked.check) {
      case archive::MemberCheck::verified: break;
      case archive::MemberCheck::unknown_method:
        c.warnings.push_back(name + ": unknown compression method; left out");
        continue;
      case archive::MemberCheck::corrupted:
        c.warnings.push_back(name + ": corrupted data; left out");
        continue;
      case archive::MemberCheck::no_memory:
        c.warnings.push_back(name + ": no memory to unpack it; left out");
        continue;
      case archive::MemberCheck::crc_mismatch:
        c.warnings.push_back(name + ": fails its CRC check; left out");
        continue;
    }
    auto file = trdos::make_file(member.header.fname, member.header.type, member.header.start, member.header.length,
                                 checked.body);
    if (!file) {
      c.warnings.push_back(name + ": longer than a TR-DOS file; left out");
      continue;
    }
    file->sectors = member.output_header[hobeta::kSectorsOffset];
    c.disk.files.push_back(std::move(*file));
  }
  return c;
}

std::string hobeta_extension(Byte type) {
  std::string ext = "$";
  ext.push_back(type >= 0x21 && type < 0x7F && type != '/' && type != '\\' ? static_cast<char>(type) : '_');
  return ext;
}

}  // namespace

Result<Contents, std::string> read_archive_volumes(const std::string& first_volume, const ConvertOptions& options) {
  archive::FileVolumes volumes;
  return archive_contents(volumes, first_volume, archive::VolumeMode::multi, options);
}

bool is_first_of_volumes(const std::string& path, ByteSpan bytes) {
  return !path.empty() && path.back() == '0' && bytes.size() >= hobeta::kHeaderSize &&
         get_le16(bytes, hobeta::kLengthOffset) == archive::kFullVolumeLength;
}

bool can_write(Format format) {
  switch (format) {
    case Format::tap:
    case Format::tzx:
    case Format::trd:
    case Format::scl:
    case Format::fdi:
    case Format::hobeta: return true;
    default: return false;
  }
}

Result<Contents, std::string> read_contents(ByteSpan bytes, Format format, const ConvertOptions& options) {
  switch (format) {
    case Format::tap:
    case Format::tzx: {
      tape::TzxReadOptions tzx;
      tzx.expand_loops = options.expand_loops;
      auto read = format == Format::tap ? tape::read_tap_blocks(bytes) : tape::read_tzx_blocks(bytes, tzx);
      if (!read) return fail(read.error());
      Contents c;
      c.format = format;
      c.tape = std::move(*read);
      for (const tape::TapeNotice& n : c.tape.warnings)
        c.warnings.push_back(n.block == 0 ? n.text : "block " + std::to_string(n.block) + ": " + n.text);
      return c;
    }
    case Format::trd: return disk_contents(format, trdos::read_trd(bytes));
    case Format::scl: return disk_contents(format, trdos::read_scl(bytes));
    case Format::fdi: return disk_contents(format, fdi::read_fdi_disk(bytes));
    case Format::hobeta: {
      auto header = hobeta::decode_header(bytes.first(hobeta::kHeaderSize));
      ByteSpan body = bytes.subspan(hobeta::kHeaderSize);
      std::size_t n = std::min(body.size(), std::size_t{header.sectors} * trdos::kSectorSize);
      auto file = trdos::make_file(header.fname, header.type, header.start, header.length, body.first(n));
      if (!file) return fail(std::string("its body is longer than a TR-DOS file"));
      file->sectors = header.sectors;
      Contents c;
      c.format = format;
      c.is_tape = false;
      c.disk = trdos::new_disk(options.disk_type);
      c.disk.files.push_back(std::move(*file));
      return c;
    }
    case Format::archive: {
      archive::MemoryVolumes volumes;
      volumes.add("archive", ByteVector(bytes.begin(), bytes.end()));
      return archive_contents(volumes, "archive", archive::VolumeMode::single, options);
    }
    default: return fail(std::string("it holds no tape blocks or TR-DOS files"));
  }
}

trdos::Disk disk_of(const Contents& contents, std::vector<std::string>& warnings) {
  if (!contents.is_tape) return contents.disk;
  trdos::TapeFiles files = trdos::files_from_tape(contents.tape.blocks);
  add_warnings(warnings, files.warnings);
  trdos::Disk disk = trdos::new_disk(trdos::kDiskType80x2);
  disk.files = std::move(files.files);
  return disk;
}

std::vector<tape::TapeBlock> tape_of(Contents& contents, const ConvertOptions& options,
                                     std::vector<std::string>& warnings) {
  if (contents.is_tape) return contents.tape.blocks;
  trdos::Warnings w;
  contents.storage = std::make_shared<ByteVector>(
      trdos::tap_from_disk(contents.disk, trdos::ExtractOptions{}, options.include_deleted, w));
  add_warnings(warnings, w);
  auto read = tape::read_tap_blocks(*contents.storage);
  return read ? read->blocks : std::vector<tape::TapeBlock>{};
}

namespace {

tape::TapePieces whole(ByteVector bytes) {
  tape::TapePieces out;
  out.heads = std::move(bytes);
  out.pieces.push_back(out.heads);
  return out;
}

}  // namespace

Result<tape::TapePieces, std::string> write_target(Contents& contents, Format target, const ConvertOptions& options,
                                                   std::vector<std::string>& warnings) {
  // Decoded sound read as blocks: what reading its TZX lost (turbo timings, pulse
  // stretches) is lost only for a target other than the TZX itself.
  if (contents.whole_tzx && target != Format::tzx)
    warnings.insert(warnings.end(), contents.warnings.begin(), contents.warnings.end());
  switch (target) {
    case Format::tap: {
      // The blocks view the contents: hold them there while the pieces live.
      contents.tape.blocks = tape_of(contents, options, warnings);
      return tape::tap_pieces(contents.tape.blocks);
    }
    case Format::tzx: {
      if (contents.whole_tzx && contents.storage) {
        // Decoded sound: the decoder's own TZX keeps turbo timings and pulse stretches.
        tape::TapePieces pieces;
        pieces.pieces.push_back(*contents.storage);
        return pieces;
      }
      contents.tape.blocks = tape_of(contents, options, warnings);
      return tape::tzx_pieces(contents.tape.blocks, options.tzx_major, options.tzx_minor);
    }
    case Format::trd:
    case Format::scl:
    case Format::fdi: {
      trdos::Disk disk = disk_of(contents, warnings);
      if (contents.is_tape) disk.disk_type = options.disk_type;
      if (target == Format::scl) {
        auto written = trdos::write_scl(disk);
        if (!written) return fail(written.error().detail);
        add_warnings(warnings, written->warnings);
        return whole(std::move(written->bytes));
      }
      auto trd = target == Format::trd ? trdos::write_trd(disk) : fdi::write_fdi_disk(disk);
      if (!trd) return fail(trd.error().detail);
      return whole(std::move(*trd));
    }
    default: return fail(std::string("cannot be written as ") + format_name(target));
  }
}

std::vector<NamedFile> hobeta_files(const trdos::Disk& disk, std::vector<std::string>& warnings) {
  std::vector<NamedFile> out;
  for (const trdos::DiskFile& f : disk.files) {
    if (f.deleted) continue;
    if (trdos::data_length(f.type, f.start, f.length) > trdos::kMaxFileLength) {
      warnings.push_back(trdos::shown_name(f) + ": its header describes more than a Hobeta file holds; left out");
      continue;
    }
    NamedFile file;
    file.name = safe_name(ByteSpan(f.name)) + "." + hobeta_extension(f.type);
    file.bytes = hobeta::hobeta_from_file(f);  // every sector of the file, past its length too
    out.push_back(std::move(file));
  }
  return out;
}

}  // namespace zx::ferry
