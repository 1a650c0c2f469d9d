#include "tape/tzx_describe.h"

#include "tape/tzx_generalized.h"

namespace zx::tape {

namespace {

std::optional<std::uint16_t> le16_at(ByteSpan body, std::size_t offset) {
  if (offset + 2 > body.size()) return std::nullopt;
  return get_le16(body, offset);
}

std::optional<std::int16_t> signed16_at(ByteSpan body, std::size_t offset) {
  auto value = le16_at(body, offset);
  if (!value) return std::nullopt;
  return static_cast<std::int16_t>(*value);
}

std::optional<Byte> byte_at(ByteSpan body, std::size_t offset) {
  if (offset >= body.size()) return std::nullopt;
  return body[offset];
}

std::optional<std::uint32_t> le32_at(ByteSpan body, std::size_t offset) {
  if (offset + 4 > body.size()) return std::nullopt;
  return get_le32(body, offset);
}

// The bytes from offset to the end of the body, or nothing when the body is shorter.
std::optional<ByteSpan> rest_at(ByteSpan body, std::size_t offset) {
  if (offset > body.size()) return std::nullopt;
  return body.subspan(offset);
}

std::vector<std::int16_t> calls_of(ByteSpan body) {
  std::vector<std::int16_t> calls;
  ByteReader reader(body);
  auto count = reader.le16();
  for (std::size_t i = 0; count && i < *count; ++i) {
    auto call = reader.le16();
    if (!call) break;
    calls.push_back(static_cast<std::int16_t>(*call));
  }
  return calls;
}

// The fields of the blocks that make sound.
void sound_fields(const TzxBlock& block, TzxBlockFields& f) {
  const ByteSpan body = block.body;
  switch (block.id) {
    case kTzxStandardSpeed: f.pause = le16_at(body, kTzxStandardPauseOffset); break;
    case kTzxTurboSpeed: f.pause = le16_at(body, kTzxTurboPauseOffset); break;
    case kTzxPureData: f.pause = le16_at(body, kTzxPureDataPauseOffset); break;
    case kTzxGeneralized: f.pause = le16_at(body, kGeneralizedPauseOffset).value_or(0); break;
    case kTzxPureTone:
      f.pulse_length = le16_at(body, kTzxPureTonePulseOffset);
      f.pulses = le16_at(body, kTzxPureToneCountOffset);
      break;
    case kTzxPulseSequence: f.pulses = byte_at(body, kTzxPulseCountOffset); break;
    case kTzxDirectRecording:
      f.pause = le16_at(body, kTzxDirectPauseOffset);
      if (kTzxDirectSamplesOffset + 3 <= body.size()) f.samples_bytes = get_le24(body, kTzxDirectSamplesOffset);
      break;
    case kTzxCswRecording: f.length = le32_at(body, 0); break;
    case kTzxPause: f.pause = le16_at(body, 0); break;
    case kTzxSignalLevel: f.level = byte_at(body, kTzxSignalLevelOffset); break;
  }
}

// The fields of the blocks that steer the tape or describe it.
void control_fields(const TzxBlock& block, TzxBlockFields& f) {
  const ByteSpan body = block.body;
  switch (block.id) {
    case kTzxGroupStart: f.name = rest_at(body, 1); break;
    case kTzxJump: f.jump = signed16_at(body, 0); break;
    case kTzxLoopStart: f.repetitions = le16_at(body, 0); break;
    case kTzxCallSequence: f.calls = calls_of(body); break;
    case kTzxSelect: f.selections = tzx_selections(body); break;
    case kTzxTextDescription: f.text = rest_at(body, 1); break;
    case kTzxMessage:
      f.seconds = byte_at(body, 0);
      f.text = rest_at(body, kTzxMessageTextOffset);
      break;
    case kTzxArchiveInfo: f.texts = tzx_archive_texts(body); break;
    case kTzxCustomInfo: f.identification = body.first(std::min(body.size(), kTzxCustomIdSize)); break;
    default:
      if (!is_tzx_120_id(block.id)) f.length = le32_at(body, 0);
      break;
  }
}

}  // namespace

std::vector<TzxSelection> tzx_selections(ByteSpan body) {
  std::vector<TzxSelection> selections;
  ByteReader reader(rest_at(body, kTzxListCountOffset).value_or(ByteSpan()));
  auto count = reader.u8();
  for (std::size_t i = 0; count && i < *count; ++i) {
    auto jump = reader.le16();
    auto length = reader.u8();
    if (!jump || !length) break;
    auto text = reader.take(*length);
    if (!text) break;
    selections.push_back({static_cast<std::int16_t>(*jump), *text});
  }
  return selections;
}

std::vector<TzxArchiveText> tzx_archive_texts(ByteSpan body) {
  std::vector<TzxArchiveText> texts;
  ByteReader reader(rest_at(body, kTzxListCountOffset).value_or(ByteSpan()));
  auto count = reader.u8();
  for (std::size_t i = 0; count && i < *count; ++i) {
    auto type = reader.u8();
    auto length = reader.u8();
    if (!type || !length) break;
    auto text = reader.take(*length);
    if (!text) break;
    texts.push_back({*type, *text});
  }
  return texts;
}

TzxBlockFields tzx_block_fields(const TzxBlock& block) {
  TzxBlockFields fields;
  switch (block.id) {
    case kTzxStandardSpeed: case kTzxTurboSpeed: case kTzxPureData: case kTzxGeneralized:
    case kTzxPureTone: case kTzxPulseSequence: case kTzxDirectRecording: case kTzxCswRecording:
    case kTzxPause: case kTzxSignalLevel:
      sound_fields(block, fields);
      break;
    default: control_fields(block, fields); break;
  }
  return fields;
}

}  // namespace zx::tape

namespace zx::tape {

namespace {

// The bytes an archive-info block's texts take after its length field (count byte,
// then a type, a length and the text for each), as their own length bytes declare.
std::optional<std::string> archive_info_inconsistency(ByteSpan body) {
  auto length = le16_at(body, 0);
  auto count = byte_at(body, kTzxListCountOffset);
  if (!length || !count) return std::nullopt;
  std::uint64_t declared = 1;  // the count byte
  std::size_t at = kTzxListCountOffset + 1;
  for (std::size_t i = 0; i < *count; ++i) {
    auto text_length = byte_at(body, at + 1);
    if (!text_length) return "its " + std::to_string(*count) + " texts run past its length field's " +
                             std::to_string(*length) + " bytes";
    declared += 2u + *text_length;
    at += 2u + *text_length;
  }
  if (declared == *length) return std::nullopt;
  return "its length field says " + std::to_string(*length) + " bytes but its " + std::to_string(*count) +
         " texts take " + std::to_string(declared);
}

// Bits per symbol of an alphabet of size symbols (0 means 256): ceil(log2(size)).
unsigned bits_per_symbol(unsigned size) {
  if (size == 0) size = 256;
  unsigned bits = 0;
  while ((1u << bits) < size) ++bits;
  return bits;
}

// The bytes a generalized data block's counts declare after its length field, against
// the length field.
std::optional<std::string> generalized_inconsistency(ByteSpan body) {
  if (body.size() < kGeneralizedFixedSize) return std::nullopt;
  const std::uint64_t length = get_le32(body, 0);
  const std::uint64_t totp = get_le32(body, kGeneralizedTotpOffset);
  const std::uint64_t npp = body[kGeneralizedNppOffset];
  const std::uint64_t asp = body[kGeneralizedAspOffset] == 0 ? 256 : body[kGeneralizedAspOffset];
  const std::uint64_t totd = get_le32(body, kGeneralizedTotdOffset);
  const std::uint64_t npd = body[kGeneralizedNpdOffset];
  const unsigned asd_byte = body[kGeneralizedAsdOffset];
  const std::uint64_t asd = asd_byte == 0 ? 256 : asd_byte;
  std::uint64_t needed = kGeneralizedFixedSize - 4;  // the fixed fields after the length
  if (totp > 0) needed += asp * (1 + 2 * npp) + kPrleSize * totp;
  if (totd > 0) needed += asd * (1 + 2 * npd) + (totd * bits_per_symbol(asd_byte) + 7) / 8;
  if (needed == length) return std::nullopt;
  return "its length field says " + std::to_string(length) + " bytes but its " + std::to_string(totp) +
         " pilot and " + std::to_string(totd) + " data symbols with their tables take " + std::to_string(needed);
}

}  // namespace

std::optional<std::string> tzx_block_inconsistency(const TzxBlock& block) {
  switch (block.id) {
    case kTzxArchiveInfo: return archive_info_inconsistency(block.body);
    case kTzxGeneralized: return generalized_inconsistency(block.body);
    default: return std::nullopt;
  }
}

}  // namespace zx::tape
