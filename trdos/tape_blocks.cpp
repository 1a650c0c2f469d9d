// TR-DOS files and tape blocks, both ways (rules in trdos/disk_files.h; from disk to
// tape they are quorra's, from trdos/to_tape.h).
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "tape/tape_blocks.h"
#include "trdos/disk_files.h"

namespace zx::trdos {

namespace {

std::string hex8(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
  return text;
}

// A block's number for messages: its source number, else its place in the list.
std::size_t number_of(const std::vector<tape::TapeBlock>& blocks, std::size_t index) {
  return blocks[index].number != 0 ? blocks[index].number : index + 1;
}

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

// The header a TR-DOS file goes back to tape with (the rules of trdos/to_tape.h).
tape::TapeHeader tape_header_of(const DiskFile& file, const ExtractOptions& options) {
  const std::array<Byte, kTrailerSize> trailer = trailer_bytes(file);
  tape::TapeHeader fields = tape_header_for(entry_of(file, file.place), trailer, options);
  if (file.type == kTypeData && get_le16(trailer, kTrailerWordOffset) == 0 && file.start >= kNoAutostart) {
    // No trailer word (a Hobeta or a disk file whose trailer did not fit): the start field
    // holds the array's type and name as the tape header's param1 does.
    fields.param1 = file.start;
    fields.type = fields.param1 <= kLastNumberArrayParam ? tape::kNumberArray : tape::kCharacterArray;
  }
  return fields;
}

std::string type_text(Byte type) {
  switch (type) {
    case tape::kProgram: return "0 (program)";
    case tape::kNumberArray: return "1 (number array)";
    case tape::kCharacterArray: return "2 (character array)";
    case tape::kCode: return "3 (code)";
    default: return std::to_string(type);
  }
}

// The fields of a tape header that a TR-DOS file has no place for, named: the file goes
// back to tape with the header tape_header_of gives, and a field that comes back
// different is lost on disk. The name and the length have their own warnings; a code
// header's second parameter (32768 by convention, often left over from memory) has no
// field in the catalogue, which keeps only start and length.
void note_header_losses(const tape::TapeHeader& header, const DiskFile& file, const std::string& where,
                        Warnings& warnings) {
  const tape::TapeHeader back = tape_header_of(file, ExtractOptions{});
  if (back.type != header.type && header.type <= tape::kCode) {
    warnings.push_back(where + ": the header's type " + type_text(header.type) +
                       " cannot be kept on disk, where an array's type follows its name byte; it comes back as " +
                       type_text(back.type));
  }
  if (header.type == tape::kProgram && header.param1 > kNoAutostart) {
    warnings.push_back(where + ": the first parameter " + std::to_string(header.param1) +
                       " of its header (no autostart) is kept on disk as TR-DOS's mark for none; it comes back as " +
                       std::to_string(back.param1));
  } else if (back.param1 != header.param1 && !(header.type == tape::kProgram && header.param1 == 0)) {
    // (Line 0 of a program is warned about on its own.)
    warnings.push_back(where + ": the first parameter " + std::to_string(header.param1) +
                       " of its header cannot be kept on disk; it comes back as " + std::to_string(back.param1));
  }
  if (back.param2 != header.param2) {
    warnings.push_back(where + ": the second parameter " + std::to_string(header.param2) +
                       " of its header cannot be kept on disk (the catalogue has no field for it); it comes back as " +
                       std::to_string(back.param2));
  }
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
      // No autostart (any value from 0x8000 up) is stored as 0, TR-DOS's own mark for
      // none, as the classic tape-to-Hobeta conversion stores it; it comes back as 0x8000.
      append_le16(bytes, header.param1 < kNoAutostart ? header.param1 : 0);
      if (header.param1 == 0) {
        warnings.push_back(where + ": the autostart at line 0 is lost: on disk line 0 means no autostart");
      }
      break;
    case tape::kNumberArray:
    case tape::kCharacterArray:
      type = kTypeData;
      if (bytes.size() + kTrailerSize > kMaxFileLength && bytes.size() <= kMaxFileLength) {
        // No room for the trailer: the start field alone carries the array's name.
        warnings.push_back(where + ": " + std::to_string(bytes.size()) +
                           " bytes of array leave no room for the 4-byte trailer in 255 sectors; "
                           "its name is kept in the start field only");
        break;
      }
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
  std::optional<DiskFile> file = make_file(name, type, start, length, bytes);
  // Code at 256 or below has no header on its way back (warned above).
  if (file && !(header.type == tape::kCode && header.param1 <= kLastHeaderlessStart))
    note_header_losses(header, *file, where, warnings);
  return file;
}

// What a source block's checksum byte was. A disk file keeps no checksum: a block that
// goes to disk comes back with a correct one, so a bad or missing one is lost there.
enum class BlockChecksum {
  good,     // the XOR of flag, body and checksum is 0
  bad,      // it is not
  missing,  // a block of one byte: a flag and no checksum
};

// A checksum the disk cannot keep, named.
void note_checksum(const tape::TapeBlock& block, std::size_t number, Warnings& warnings) {
  switch (block.data.size() < 2 ? BlockChecksum::missing
          : block.checksum_ok() ? BlockChecksum::good
                                : BlockChecksum::bad) {
    case BlockChecksum::good: return;
    case BlockChecksum::bad:
      warnings.push_back(block_text(number) +
                         ": its checksum is wrong and is lost: a disk file keeps no checksum, and the block comes "
                         "back with a correct one");
      return;
    case BlockChecksum::missing:
      warnings.push_back(block_text(number) +
                         ": a flag without a checksum; a disk file keeps no checksum, and the block comes back "
                         "with one (3 bytes, not 1)");
      return;
  }
}

}  // namespace

TapeFiles files_from_tape(const std::vector<tape::TapeBlock>& blocks) {
  TapeFiles out;
  std::vector<std::size_t> first_block;  // the block number of each file
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const tape::TapeBlock& block = blocks[i];
    const std::size_t number = number_of(blocks, i);
    const std::optional<Byte> flag = block.flag();
    if (!flag) {
      // A block of length 0: a disk file has no form without a flag (a headerless block
      // goes as code that loads at its flag).
      out.warnings.push_back(block_text(number) +
                             ": a block of length 0 (no flag, no bytes) cannot be kept on disk; left out");
      continue;
    }
    const bool pair = is_header(block) && i + 1 < blocks.size() && blocks[i + 1].flag() == tape::kFlagData;
    note_checksum(block, number, out.warnings);
    if (pair) note_checksum(blocks[i + 1], number_of(blocks, i + 1), out.warnings);
    if (pair) {
      const tape::TapeHeader header = tape::decode_tape_header(block.body());
      if (auto file = file_of_pair(header, blocks[i + 1].body(), number, out.warnings)) {
        out.files.push_back(std::move(*file));
        first_block.push_back(number);
      }
      ++i;
      continue;
    }
    // Any other block: a code file that loads at its flag, so that it goes back to tape as
    // the same headerless block.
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

namespace {

// The type letters a tape header has a form for: 'B' a program, 'D' an array, 'C' code,
// and '#', a stream of bytes, which code carries as it is.
bool tape_keeps_type(Byte type) { return type == kTypeBasic || type == kTypeCode || type == kTypeData || type == '#'; }

// Whole sectors of the file after its data and trailer: a tape block carries only the
// length its header states.
std::size_t sectors_past_data(const DiskFile& file, const DirEntry& entry) {
  const std::size_t kept = data_size(file) + (takes_trailer(entry) ? kTrailerSize : 0);
  const std::size_t needed = sector_count(kept);
  return file.sectors > needed ? file.sectors - needed : 0;
}

}  // namespace

ByteVector tap_from_file(const DiskFile& file, const ExtractOptions& options, Warnings& warnings) {
  const DirEntry entry = entry_of(file, file.place);
  const ByteVector data = data_bytes(file);
  const std::string where = "file \"" + shown_name(file) + "\"";
  if (data.size() > tape::kMaxBlockPayload) {
    warnings.push_back(where + ": " + std::to_string(data.size()) +
                       " bytes are more than one tape block holds (65533); left out");
    return {};
  }
  if (const std::size_t past = sectors_past_data(file, entry); past > 0) {
    warnings.push_back(where + ": " + std::to_string(past * kSectorSize) + " bytes in " + std::to_string(past) +
                       " sectors after its " + std::to_string(data.size()) +
                       " bytes of data are dropped: a tape block holds only the length its header states");
  }
  if (!tape_keeps_type(file.type)) {
    const char letter = file.type >= 0x20 && file.type < 0x7F ? static_cast<char>(file.type) : '?';
    warnings.push_back(where + ": the type letter '" + std::string(1, letter) + "' (" + hex8(file.type) +
                       ") is lost: a tape header has no field for it, and the file goes as code");
  }
  ByteVector tap;
  if (is_headerless(entry, options)) {
    tape::append_tap_block(tap, static_cast<Byte>(file.start % 256), data);
    return tap;
  }
  tape::append_tap_header_block(tap, tape_header_of(file, options));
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
