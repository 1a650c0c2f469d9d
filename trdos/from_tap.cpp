#include "trdos/from_tap.h"

#include <algorithm>

#include "tape/tap.h"

namespace zx::trdos {

void NameCounter::advance() {
  if (name_[1] == '9') {
    name_[1] = '0';
    name_[0] = static_cast<Byte>(name_[0] + 1);
  } else {
    name_[1] = static_cast<Byte>(name_[1] + 1);
  }
}

namespace {

Failure<CopyFailure> tape_failure(const platform::IoError& error) {
  return fail(CopyFailure{CopyError::tape_read, error});
}

// Reads up to bytes.size() bytes at a tape offset; the rest of bytes becomes zero.
platform::IoResult<std::size_t> read_tape_at(platform::File& tape, std::uint64_t offset, MutableByteSpan bytes) {
  auto at = tape.seek(static_cast<std::int64_t>(offset));
  if (!at) return fail(at.error());
  auto got = tape.read_some(bytes);
  if (!got) return fail(got.error());
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(*got), bytes.end(), Byte{0});
  return *got;
}

}  // namespace

Result<CopyReport, CopyFailure> copy_tap_blocks(platform::File& tape, Volume& volume) {
  auto size = tape.size();
  if (!size) return tape_failure(size.error());
  const std::uint64_t tape_size = *size;
  CopyReport report;
  NameCounter counter;
  AddOptions options;
  options.form = SysInfoForm::short24;

  std::uint64_t position = 0;
  while (position < tape_size) {
    counter.advance();
    BlockNote note;
    note.number = counter.number();
    note.offset = position;

    std::array<Byte, tape::kTapPrefixSize> prefix{};
    auto got = read_tape_at(tape, position, prefix);
    if (!got) return tape_failure(got.error());
    const std::uint16_t block_length = get_le16(prefix, 0);
    if (*got < 2 || position + 2 + block_length > tape_size) {
      note.outcome = BlockOutcome::truncated;
      note.body_size = block_length >= 2 ? block_length - 2u : 0u;
      report.notes.push_back(note);
      break;
    }
    const std::uint64_t body_at = position + tape::kTapPrefixSize;
    position += std::uint64_t{block_length} + 2;
    if (block_length < 2) {
      note.outcome = BlockOutcome::no_body;
      report.notes.push_back(note);
      continue;
    }
    note.body_size = block_length - 2u;
    if (note.body_size > kMaxFileLength) {
      note.outcome = BlockOutcome::too_long;
      report.notes.push_back(note);
      continue;
    }

    FileId id;
    id.fname = counter.name();
    id.type = kTypeCode;
    id.start = 0;
    id.length = static_cast<std::uint16_t>(note.body_size);
    ByteVector sectors(sector_count(id.length) * kSectorSize);
    if (auto read = read_tape_at(tape, body_at, sectors); !read) return tape_failure(read.error());

    auto added = volume.add_file(id, sectors, options);
    if (!added) {
      if (added.error().error == AddError::io) return fail(CopyFailure{CopyError::image_io, added.error().io});
      note.outcome = BlockOutcome::no_room;
      report.notes.push_back(note);
      break;
    }
    ++report.stored;
  }
  return report;
}

}  // namespace zx::trdos
