#include "trdos/from_tap.h"

#include "tape/tap_stream.h"

namespace zx::trdos {

void NameCounter::advance() {
  if (name_[1] == '9') {
    name_[1] = '0';
    name_[0] = static_cast<Byte>(name_[0] + 1);
  } else {
    name_[1] = static_cast<Byte>(name_[1] + 1);
  }
}

Result<CopyReport, CopyFailure> copy_tap_blocks(platform::File& tape, Volume& volume, const NoteSink& on_note) {
  BatchedVolume batch(volume);
  // Every failure first writes back the catalogue of the blocks already stored.
  auto failure = [&batch](CopyError error, const platform::IoError& io) {
    (void)batch.flush();
    return fail(CopyFailure{error, io});
  };
  if (auto at = tape.seek(0); !at) return failure(CopyError::tape_read, at.error());
  // A file's sectors take the tape bytes from the one after the flag on, so the last
  // sector reaches past the checksum by up to 254 bytes.
  tape::TapStreamReader reader(tape, kSectorSize - 2);
  CopyReport report;
  NameCounter counter;
  AddOptions options;
  options.form = SysInfoForm::short24;
  auto note_block = [&](const BlockNote& note) {
    ++report.noted;
    on_note(note);
  };

  for (;;) {
    auto block = reader.next();
    if (!block) return failure(CopyError::tape_read, block.error());
    if (block->kind == tape::TapStreamBlock::Kind::end) break;
    counter.advance();
    BlockNote note;
    note.number = counter.number();
    note.offset = block->offset;
    // The rules of this copy: a cut block is noted with the body its length word
    // declares and ends the walk; a block without flag and checksum, or with a body too
    // long for a TR-DOS file, is noted and skipped.
    const std::uint16_t length = block->length;
    if (block->kind == tape::TapStreamBlock::Kind::truncated) {
      note.outcome = BlockOutcome::truncated;
      note.body_size = length >= 2 ? length - 2u : 0u;
      note_block(note);
      break;
    }
    if (length < 2) {
      note.outcome = BlockOutcome::no_body;
      note_block(note);
      continue;
    }
    note.body_size = length - 2u;
    if (note.body_size > kMaxFileLength) {
      note.outcome = BlockOutcome::too_long;
      note_block(note);
      continue;
    }

    FileId id;
    id.fname = counter.name();
    id.type = kTypeCode;
    id.start = 0;
    id.length = static_cast<std::uint16_t>(note.body_size);
    // From the byte after the flag: the body, the checksum and what follows in the tape
    // file; where the file ends first, the rest of the last sector is zero.
    const ByteSpan sectors = block->data_and_following().subspan(1);
    auto added = batch.add_file(id, sectors, options);
    if (!added) {
      if (added.error().error == AddError::io) return failure(CopyError::image_io, added.error().io);
      note.outcome = BlockOutcome::no_room;
      note_block(note);
      break;
    }
    ++report.stored;
  }
  if (auto flushed = batch.flush(); !flushed) return fail(CopyFailure{CopyError::image_io, flushed.error()});
  return report;
}

}  // namespace zx::trdos
