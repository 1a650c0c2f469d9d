// TR-DOS files and tape blocks, both ways (rules in trdos/disk_files.h; from disk to
// tape they are quorra's, from trdos/to_tape.h).
#include <algorithm>
#include <map>
#include <string>

#include "tape/tape_blocks.h"
#include "trdos/disk_files.h"

namespace zx::trdos {

namespace {

std::string block_text(std::size_t number) { return "block " + std::to_string(number); }

std::string quoted(const FileName& name) {
  DiskFile shown;
  shown.name = name;
  return "\"" + shown_name(shown) + "\"";
}

bool is_header(const tape::TapeBlock& block) {
  return block.flag() == tape::kFlagHeader && block.body().size() == tape::kTapeHeaderSize;
}

FileName headerless_name(std::size_t block_number) {
  std::string number = std::to_string(block_number);
  std::string name = number.size() <= 3 ? "block" + number : "b" + number;
  return make_name(name);
}

// The TR-DOS file of a header and its data block.
std::optional<DiskFile> file_of_pair(const tape::TapeHeader& header, ByteSpan data, std::size_t number,
                                     Warnings& warnings) {
  FileName name{};
  std::copy_n(header.name.begin(), kNameSize, name.begin());
  const std::string where = block_text(number) + " " + quoted(name);
  if (header.name[8] != ' ' || header.name[9] != ' ') {
    std::string full(header.name.begin(), header.name.end());
    warnings.push_back(where + ": the tape name \"" + full + "\" is cut to 8 characters");
  }
  if (header.length != data.size()) {
    warnings.push_back(where + ": the header declares " + std::to_string(header.length) +
                       " bytes, the data block holds " + std::to_string(data.size()) + "; the block's bytes are kept");
  }
  const auto size = static_cast<std::uint16_t>(data.size());
  ByteVector bytes(data.begin(), data.end());
  Byte type = kTypeCode;
  std::uint16_t start = header.param1;
  std::uint16_t length = size;
  switch (header.type) {
    case tape::kProgram:
      type = kTypeBasic;
      start = size;
      length = header.param2;
      bytes.push_back(kTrailerMark0);
      bytes.push_back(kTrailerMark1);
      append_le16(bytes, header.param1 < kNoAutostart ? header.param1 : 0);
      break;
    case tape::kNumberArray:
    case tape::kCharacterArray:
      type = kTypeData;
      bytes.push_back(0);
      bytes.push_back(0);
      append_le16(bytes, header.param1);
      break;
    case tape::kCode:
      if (header.param1 <= kLastHeaderlessStart) {
        warnings.push_back(where + ": code at " + std::to_string(header.param1) +
                           " (256 or below) comes back from the disk as a headerless block");
      }
      break;
    default:
      warnings.push_back(where + ": tape type " + std::to_string(header.type) + " is carried as code");
      break;
  }
  if (bytes.size() > kMaxFileLength) {
    warnings.push_back(where + ": " + std::to_string(bytes.size()) +
                       " bytes are more than a TR-DOS file holds (65280); left out");
    return std::nullopt;
  }
  return make_file(name, type, start, length, bytes);
}

}  // namespace

TapeFiles files_from_tape(const std::vector<tape::TapeBlock>& blocks) {
  TapeFiles out;
  std::vector<std::size_t> first_block;  // the block number of each file
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const tape::TapeBlock& block = blocks[i];
    // Numbered by place in the list, not by source: the number names a headerless
    // block's file, which must not change when a TZX holds other blocks between.
    const std::size_t number = i + 1;
    if (is_header(block) && i + 1 < blocks.size() && blocks[i + 1].flag() == tape::kFlagData) {
      const tape::TapeHeader header = tape::decode_tape_header(block.body());
      if (auto file = file_of_pair(header, blocks[i + 1].body(), number, out.warnings)) {
        out.files.push_back(std::move(*file));
        first_block.push_back(number);
      }
      ++i;
      continue;
    }
    // Any other block: a code file that loads at its flag, so that it goes back to tape as
    // the same headerless block. (The tape readers give no block without a flag.)
    const std::optional<Byte> flag = block.flag();
    if (!flag) continue;
    const ByteSpan body = block.body();
    if (body.size() > kMaxFileLength) {
      out.warnings.push_back(block_text(number) + ": " + std::to_string(body.size()) +
                             " bytes are more than a TR-DOS file holds (65280); left out");
      continue;
    }
    if (is_header(block)) {
      out.warnings.push_back(block_text(number) + ": a header without its data block is carried as a headerless block");
    }
    out.files.push_back(
        *make_file(headerless_name(number), kTypeCode, *flag, static_cast<std::uint16_t>(body.size()), body));
    first_block.push_back(number);
  }

  std::map<std::pair<FileName, Byte>, std::size_t> seen;
  for (std::size_t n = 0; n < out.files.size(); ++n) {
    const DiskFile& file = out.files[n];
    auto [it, fresh] = seen.emplace(std::make_pair(file.name, file.type), n);
    if (!fresh) {
      out.warnings.push_back(block_text(first_block[n]) + ": the name " + quoted(file.name) + " of type '" +
                             std::string(1, static_cast<char>(file.type)) + "' is also that of " +
                             block_text(first_block[it->second]));
    }
  }
  return out;
}

ByteVector tap_from_file(const DiskFile& file, const ExtractOptions& options, Warnings& warnings) {
  const DirEntry entry = entry_of(file, file.place);
  const ByteVector data = data_bytes(file);
  if (data.size() > tape::kMaxBlockPayload) {
    warnings.push_back("file \"" + shown_name(file) + "\": " + std::to_string(data.size()) +
                       " bytes are more than one tape block holds (65533); left out");
    return {};
  }
  ByteVector tap;
  if (is_headerless(entry, options)) {
    tape::append_tap_block(tap, static_cast<Byte>(file.start % 256), data);
    return tap;
  }
  const std::array<Byte, kTrailerSize> trailer = trailer_bytes(file);
  tape::append_tap_header_block(tap, tape_header_for(entry, trailer, options));
  tape::append_tap_block(tap, tape::kFlagData, data);
  return tap;
}

ByteVector tap_from_disk(const Disk& disk, const ExtractOptions& options, bool include_deleted, Warnings& warnings) {
  ByteVector tap;
  for (const DiskFile& file : disk.files) {
    if (file.deleted && !include_deleted) continue;
    append_bytes(tap, tap_from_file(file, options, warnings));
  }
  return tap;
}

}  // namespace zx::trdos
