#include "tape/tzx_to_tap.h"

#include "tape/tzx.h"

namespace zx::tape {

namespace {

// Writes a data field as a TAP block: the low two bytes of its stored length (the
// length field is little-endian, so they are its first two bytes), then the data.
void write_tap_block(const TzxDataField& field, TapeSink& out) {
  ByteSpan length_word = field.length_field.first(2);
  if (length_word.data() + length_word.size() == field.data.data()) {
    out.write(ByteSpan(length_word.data(), length_word.size() + field.data.size()));  // 0x10: one run
    return;
  }
  out.write(length_word);
  out.write(field.data);
}

}  // namespace

TzxToTapResult convert_tzx_blocks(ByteSpan blocks, TapeSink& out) {
  TzxToTapResult result;
  TzxWalker walker(blocks);
  while (auto block = walker.next()) {
    ++result.blocks;
    switch (block->id) {
      // A walked block always holds its whole data field, so the field is always there.
      case kTzxStandardSpeed:
        if (auto field = tzx_data_field(*block)) write_tap_block(*field, out);
        break;
      case kTzxTurboSpeed:
      case kTzxPureData:
        result.warnings |= block->id == kTzxTurboSpeed ? kCustomLoadingConverted : kDataOnlyConverted;
        if (auto field = tzx_data_field(*block)) {
          // A TAP length word cannot hold 65536 or more.
          if (field->length > 0xFFFF) {
            result.warnings |= kOver64kNotConverted;
          } else {
            write_tap_block(*field, out);
          }
        }
        break;
      case kTzxPureTone:
      case kTzxPulseSequence:
        result.warnings |= kPureToneOrPulses;
        break;
      case kTzxDirectRecording:
        result.warnings |= kDirectRecording;
        break;
      default:
        if (!is_known_tzx_id(block->id)) result.warnings |= kUnrecognisedBlock;
        break;
    }
  }
  result.truncated = walker.truncated();
  result.truncated_offset = walker.truncated_offset();
  if (result.truncated) {
    result.truncated_id = walker.truncated_id();
    result.truncated_reason = tzx_truncation_reason(walker);
  }
  return result;
}

}  // namespace zx::tape
