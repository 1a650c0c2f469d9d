#include "tape/tzx_signal.h"

#include "tape/tzx.h"
#include "tape/tzx_generalized.h"

namespace zx::tape {

namespace {

// Format notes: the "used bits in the last byte" field is 1 to 8. A stored 0 or a
// number above 8 cannot be meant literally; it is taken as a whole byte (tolerant on
// purpose: the data are played rather than cut).
std::uint8_t used_bits(Byte stored) { return stored == 0 || stored > 8 ? 8 : stored; }

// A data field of length N (24 bits) at length_offset followed by its bytes.
std::optional<ByteSpan> data_after(ByteSpan body, std::size_t length_offset) {
  if (body.size() < length_offset + 3) return std::nullopt;
  const std::uint32_t length = get_le24(body, length_offset);
  if (body.size() - (length_offset + 3) < length) return std::nullopt;
  return body.subspan(length_offset + 3, length);
}

std::size_t alphabet(Byte stored) { return stored == 0 ? 256 : stored; }

unsigned bits_for(std::size_t symbols) {
  unsigned bits = 0;
  while ((std::size_t{1} << bits) < symbols) ++bits;
  return bits;
}

}  // namespace

TzxDataSignal rom_data_signal(ByteSpan data, std::uint16_t pause) {
  TzxDataSignal signal;
  signal.pilot = kRomPilot;
  // Format notes: the ROM plays the longer pilot for a header (flag below 128); a block
  // without a flag byte is played as data.
  signal.pilot_pulses = !data.empty() && data[0] < 0x80 ? kRomHeaderPilotPulses : kRomDataPilotPulses;
  signal.sync1 = kRomSync1;
  signal.sync2 = kRomSync2;
  signal.zero = kRomZero;
  signal.one = kRomOne;
  signal.pause = pause;
  signal.data = data;
  return signal;
}

std::optional<TzxDataSignal> tzx_standard_signal(ByteSpan body) {
  if (body.size() < kStandardDataOffset) return std::nullopt;
  const std::uint16_t length = get_le16(body, kStandardLengthOffset);
  if (body.size() - kStandardDataOffset < length) return std::nullopt;
  return rom_data_signal(body.subspan(kStandardDataOffset, length), get_le16(body, 0));
}

std::optional<TzxDataSignal> tzx_turbo_signal(ByteSpan body) {
  auto data = data_after(body, kTurboLengthOffset);
  if (!data) return std::nullopt;
  TzxDataSignal signal;
  signal.pilot = get_le16(body, 0);
  signal.sync1 = get_le16(body, 2);
  signal.sync2 = get_le16(body, 4);
  signal.zero = get_le16(body, 6);
  signal.one = get_le16(body, 8);
  signal.pilot_pulses = get_le16(body, 10);
  signal.last_byte_bits = used_bits(body[12]);
  signal.pause = get_le16(body, 13);
  signal.data = *data;
  return signal;
}

std::optional<TzxDataSignal> tzx_pure_data_signal(ByteSpan body) {
  auto data = data_after(body, kPureDataLengthOffset);
  if (!data) return std::nullopt;
  TzxDataSignal signal;
  signal.zero = get_le16(body, 0);
  signal.one = get_le16(body, 2);
  signal.last_byte_bits = used_bits(body[4]);
  signal.pause = get_le16(body, 5);
  signal.data = *data;
  return signal;
}

std::optional<TzxPureTone> tzx_pure_tone(ByteSpan body) {
  if (body.size() < 4) return std::nullopt;
  return TzxPureTone{get_le16(body, 0), get_le16(body, 2)};
}

std::optional<TzxPulseSequence> tzx_pulse_sequence(ByteSpan body) {
  if (body.empty()) return std::nullopt;
  const std::size_t count = body[0];
  if (body.size() - 1 < 2 * count) return std::nullopt;
  return TzxPulseSequence{count, body.subspan(1, 2 * count)};
}

std::optional<TzxDirectRecording> tzx_direct_recording(ByteSpan body) {
  auto samples = data_after(body, 5);
  if (!samples) return std::nullopt;
  return TzxDirectRecording{get_le16(body, 0), get_le16(body, 2), used_bits(body[4]), *samples};
}

std::optional<TzxCswRecording> tzx_csw_recording(ByteSpan body) {
  if (body.size() < kTzxCswDataOffset) return std::nullopt;
  const std::uint32_t length = get_le32(body, 0);
  // The length counts the bytes after itself, the 10 bytes of fields included.
  if (length < kTzxCswDataOffset - 4 || body.size() - 4 < length) return std::nullopt;
  TzxCswRecording csw;
  csw.pause = get_le16(body, 4);
  csw.sample_rate = get_le24(body, 6);
  csw.compression = body[9];
  csw.stored_pulses = get_le32(body, 10);
  csw.data = body.subspan(kTzxCswDataOffset, length - (kTzxCswDataOffset - 4));
  return csw;
}

std::optional<TzxGeneralizedSignal> tzx_generalized_signal(ByteSpan body) {
  if (body.size() < kGeneralizedFixedSize) return std::nullopt;
  const std::uint64_t length = get_le32(body, 0);
  if (length + 4 < kGeneralizedFixedSize || body.size() - 4 < length) return std::nullopt;
  const ByteSpan block = body.first(static_cast<std::size_t>(length + 4));
  TzxGeneralizedSignal signal;
  signal.pause = get_le16(block, kGeneralizedPauseOffset);
  signal.pilot_symbols = get_le32(block, kGeneralizedTotpOffset);
  signal.data_symbols = get_le32(block, kGeneralizedTotdOffset);
  std::uint64_t position = kGeneralizedFixedSize;
  auto take = [&](std::uint64_t size) -> std::optional<ByteSpan> {
    if (block.size() - position < size) return std::nullopt;
    ByteSpan part = block.subspan(static_cast<std::size_t>(position), static_cast<std::size_t>(size));
    position += size;
    return part;
  };
  auto table = [&](std::size_t symbols, std::size_t pulses) -> std::optional<TzxSymbolTable> {
    TzxSymbolTable t{symbols, pulses, {}};
    auto entries = take(std::uint64_t{symbols} * t.entry_size());
    if (!entries) return std::nullopt;
    t.entries = *entries;
    return t;
  };
  // Format notes: the tables and streams of a part are present only when that part has
  // symbols; a part without symbols takes no bytes.
  if (signal.pilot_symbols > 0) {
    auto pilot = table(alphabet(block[kGeneralizedAspOffset]), block[kGeneralizedNppOffset]);
    if (!pilot) return std::nullopt;
    signal.pilot_table = *pilot;
    auto stream = take(std::uint64_t{signal.pilot_symbols} * kPrleSize);
    if (!stream) return std::nullopt;
    signal.pilot_stream = *stream;
  }
  if (signal.data_symbols > 0) {
    auto data = table(alphabet(block[kGeneralizedAsdOffset]), block[kGeneralizedNpdOffset]);
    if (!data) return std::nullopt;
    signal.data_table = *data;
    signal.bits_per_symbol = bits_for(data->symbols);
    auto stream = take((std::uint64_t{signal.data_symbols} * signal.bits_per_symbol + 7) / 8);
    if (!stream) return std::nullopt;
    signal.data_stream = *stream;
  }
  return signal;
}

std::optional<std::uint16_t> tzx_pause_ms(ByteSpan body) {
  if (body.size() < 2) return std::nullopt;
  return get_le16(body, 0);
}

std::optional<std::int16_t> tzx_jump(ByteSpan body) {
  if (body.size() < 2) return std::nullopt;
  return static_cast<std::int16_t>(get_le16(body, 0));
}

std::optional<std::uint16_t> tzx_loop_repetitions(ByteSpan body) { return tzx_pause_ms(body); }

std::optional<TzxCallSequence> tzx_call_sequence(ByteSpan body) {
  if (body.size() < 2) return std::nullopt;
  const std::size_t count = get_le16(body, 0);
  if (body.size() - 2 < 2 * count) return std::nullopt;
  return TzxCallSequence{count, body.subspan(2, 2 * count)};
}

std::optional<bool> tzx_signal_level(ByteSpan body) {
  if (body.size() < 5 || get_le32(body, 0) < 1) return std::nullopt;
  return body[4] != 0;
}

}  // namespace zx::tape
