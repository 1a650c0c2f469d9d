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
