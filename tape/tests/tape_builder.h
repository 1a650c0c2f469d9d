// Builders for TAP and TZX fixtures: tests, fuzz seeds and benchmarks make their tapes
// block by block with these, so every fixture says what it holds.
#pragma once

#include <cstdint>
#include <array>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "tape/tap.h"
#include "tape/tzx.h"

namespace zx::tape::testing {

// Bytes 0, 1, 2, ... (mod 256) from a start value: easy to tell apart in a diff.
inline ByteVector counting_bytes(std::size_t count, Byte first = 0) {
  ByteVector bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<Byte>(first + i);
  return bytes;
}

// The l bytes of a TAP block after its length word: flag, body, checksum.
inline ByteVector tap_data(Byte flag, ByteSpan body) {
  ByteVector data;
  data.push_back(flag);
  append_bytes(data, body);
  data.push_back(tap_checksum(flag, body));
  return data;
}

class TapBuilder {
 public:
  TapBuilder& header(Byte type, std::string_view name, std::uint16_t length, std::uint16_t param1,
                     std::uint16_t param2) {
    append_tap_header_block(bytes_, make_tape_header(type, name, length, param1, param2));
    return *this;
  }
  TapBuilder& block(Byte flag, ByteSpan body) {
    append_tap_block(bytes_, flag, body);
    return *this;
  }
  // A Code header and its data block.
  TapBuilder& code(std::string_view name, std::uint16_t address, ByteSpan body) {
    header(kCode, name, static_cast<std::uint16_t>(body.size()), address, 0x8000);
    return block(kFlagData, body);
  }
  TapBuilder& raw(ByteSpan bytes) {
    append_bytes(bytes_, bytes);
    return *this;
  }
  const ByteVector& bytes() const { return bytes_; }

 private:
  ByteVector bytes_;
};

class TzxBuilder {
 public:
  explicit TzxBuilder(Byte major = 1, Byte minor = 1) {
    auto header = encode_tzx_header(major, minor);
    append_bytes(bytes_, header);
  }

  // 0x10 around the l bytes of a TAP block.
  TzxBuilder& standard(ByteSpan data, std::uint16_t pause = 1000) {
    append_tzx_standard_block(bytes_, pause, data);
    return *this;
  }
  // 0x11 with ROM timings around a data field of any size.
  TzxBuilder& turbo(ByteSpan data) {
    id(kTzxTurboSpeed);
    for (std::uint32_t pulse : {2168u, 667u, 735u, 855u, 1710u, 3223u}) append_le16(bytes_, pulse);
    bytes_.push_back(8);
    append_le16(bytes_, 1000);
    append_le24(bytes_, static_cast<std::uint32_t>(data.size()));
    return raw(data);
  }
  // 0x14 around a data field of any size.
  TzxBuilder& pure_data(ByteSpan data) {
    id(kTzxPureData);
    append_le16(bytes_, 855);
    append_le16(bytes_, 1710);
    bytes_.push_back(8);
    append_le16(bytes_, 1000);
    append_le24(bytes_, static_cast<std::uint32_t>(data.size()));
    return raw(data);
  }
  TzxBuilder& pure_tone(std::uint16_t pulse = 2168, std::uint16_t count = 8063) {
    id(kTzxPureTone);
    append_le16(bytes_, pulse);
    append_le16(bytes_, count);
    return *this;
  }
  TzxBuilder& pulses(Byte count) {
    id(kTzxPulseSequence);
    bytes_.push_back(count);
    for (Byte i = 0; i < count; ++i) append_le16(bytes_, 667u + i);
    return *this;
  }
  TzxBuilder& direct_recording(std::size_t samples) {
    id(kTzxDirectRecording);
    append_le16(bytes_, 79);
    append_le16(bytes_, 1000);
    bytes_.push_back(8);
    append_le24(bytes_, static_cast<std::uint32_t>(samples));
    return raw(counting_bytes(samples, 0x55));
  }
  TzxBuilder& pause(std::uint16_t ms) {
    id(kTzxPause);
    append_le16(bytes_, ms);
    return *this;
  }
  TzxBuilder& group_start(std::string_view name) {
    id(kTzxGroupStart);
    bytes_.push_back(static_cast<Byte>(name.size()));
    append_text(bytes_, name);
    return *this;
  }
  TzxBuilder& group_end() { return id(kTzxGroupEnd); }
  TzxBuilder& jump(std::int16_t relative) {
    id(kTzxJump);
    append_le16(bytes_, static_cast<std::uint16_t>(relative));
    return *this;
  }
  TzxBuilder& text(std::string_view text) {
    id(kTzxTextDescription);
    bytes_.push_back(static_cast<Byte>(text.size()));
    append_text(bytes_, text);
    return *this;
  }
  TzxBuilder& message(Byte seconds, std::string_view text) {
    id(kTzxMessage);
    bytes_.push_back(seconds);
    bytes_.push_back(static_cast<Byte>(text.size()));
    append_text(bytes_, text);
    return *this;
  }
  // One text of type 0x00 (full title).
  TzxBuilder& archive_info(std::string_view title) {
    id(kTzxArchiveInfo);
    append_le16(bytes_, static_cast<std::uint32_t>(3 + title.size()));
    bytes_.push_back(1);
    bytes_.push_back(0x00);
    bytes_.push_back(static_cast<Byte>(title.size()));
    append_text(bytes_, title);
    return *this;
  }
  TzxBuilder& hardware(Byte entries) {
    id(kTzxHardwareType);
    bytes_.push_back(entries);
    for (Byte i = 0; i < entries; ++i) {
      bytes_.push_back(0);
      bytes_.push_back(i);
      bytes_.push_back(1);
    }
    return *this;
  }
  TzxBuilder& emulation_info() {
    id(kTzxEmulationInfo);
    return raw(counting_bytes(8, 1));
  }
  TzxBuilder& custom_info(std::string_view name16, std::size_t length) {
    id(kTzxCustomInfo);
    ByteVector name(16, ' ');
    for (std::size_t i = 0; i < name16.size() && i < 16; ++i) name[i] = static_cast<Byte>(name16[i]);
    append_bytes(bytes_, name);
    append_le32(bytes_, static_cast<std::uint32_t>(length));
    return raw(counting_bytes(length, 0x30));
  }
  TzxBuilder& snapshot(std::size_t length) {
    id(kTzxSnapshot);
    bytes_.push_back(0);
    append_le24(bytes_, static_cast<std::uint32_t>(length));
    return raw(counting_bytes(length, 0x80));
  }
  TzxBuilder& glue() {
    id(kTzxGlue);
    append_text(bytes_, "XTape!");
    bytes_.push_back(kTzxMark);
    bytes_.push_back(1);
    bytes_.push_back(1);
    return *this;
  }
  // Blocks of revision 1.20.
  TzxBuilder& csw(std::size_t length) {
    id(kTzxCswRecording);
    append_le32(bytes_, static_cast<std::uint32_t>(length));
    return raw(counting_bytes(length, 0x11));
  }
  TzxBuilder& loop_start(std::uint16_t repetitions) {
    id(kTzxLoopStart);
    append_le16(bytes_, repetitions);
    return *this;
  }
  TzxBuilder& loop_end() { return id(kTzxLoopEnd); }
  TzxBuilder& call(std::initializer_list<std::int16_t> offsets) {
    id(kTzxCallSequence);
    append_le16(bytes_, static_cast<std::uint32_t>(offsets.size()));
    for (std::int16_t offset : offsets) append_le16(bytes_, static_cast<std::uint16_t>(offset));
    return *this;
  }
  TzxBuilder& return_from_call() { return id(kTzxReturn); }
  // One selection per text, each jumping `offset` blocks ahead.
  TzxBuilder& select(std::initializer_list<std::string_view> texts) {
    id(kTzxSelect);
    ByteVector body;
    body.push_back(static_cast<Byte>(texts.size()));
    std::int16_t offset = 1;
    for (std::string_view text : texts) {
      append_le16(body, static_cast<std::uint16_t>(offset++));
      body.push_back(static_cast<Byte>(text.size()));
      append_text(body, text);
    }
    append_le16(bytes_, static_cast<std::uint32_t>(body.size()));
    return raw(body);
  }
  TzxBuilder& stop_if_48k() {
    id(kTzxStopIf48k);
    append_le32(bytes_, 0);
    return *this;
  }
  TzxBuilder& signal_level(Byte level) {
    id(kTzxSignalLevel);
    append_le32(bytes_, 1);
    bytes_.push_back(level);
    return *this;
  }
  // A generalized data block (0x19) that carries data bytes with two-pulse symbols of
  // zero_pulse and one_pulse cycles, most significant bit first, after a pilot tone of
  // the ROM's timing when pilot is set. total_bits defaults to every bit of the data.
  struct GeneralizedSymbol {
    Byte flags = 0;
    std::vector<std::uint16_t> pulses;
  };
  TzxBuilder& generalized(ByteSpan data, std::uint16_t zero_pulse = 855, std::uint16_t one_pulse = 1710,
                          bool pilot = true, std::uint16_t pause = 1000) {
    std::vector<GeneralizedSymbol> symbols{{0, {zero_pulse, zero_pulse}}, {0, {one_pulse, one_pulse}}};
    return generalized_with(data, symbols, 2, data.size() * 8, pilot, pause);
  }
  TzxBuilder& generalized_with(ByteSpan stream, const std::vector<GeneralizedSymbol>& symbols, Byte pulses_per_symbol,
                               std::size_t total_symbols, bool pilot, std::uint16_t pause = 1000) {
    ByteVector body;
    append_le16(body, pause);
    append_le32(body, pilot ? 2 : 0);                // TOTP: pilot run, sync run
    body.push_back(2);                                // NPP
    body.push_back(2);                                // ASP
    append_le32(body, static_cast<std::uint32_t>(total_symbols));  // TOTD
    body.push_back(pulses_per_symbol);                // NPD
    body.push_back(static_cast<Byte>(symbols.size()));  // ASD (256 would be 0)
    if (pilot) {
      for (auto pulses : {std::array<std::uint16_t, 2>{2168, 0}, std::array<std::uint16_t, 2>{667, 735}}) {
        body.push_back(0);
        for (std::uint16_t p : pulses) append_le16(body, p);
      }
      body.push_back(0);
      append_le16(body, 8063);
      body.push_back(1);
      append_le16(body, 1);
    }
    for (const GeneralizedSymbol& symbol : symbols) {
      body.push_back(symbol.flags);
      for (std::size_t i = 0; i < pulses_per_symbol; ++i)
        append_le16(body, i < symbol.pulses.size() ? symbol.pulses[i] : 0);
    }
    append_bytes(body, stream);
    id(kTzxGeneralized);
    append_le32(bytes_, static_cast<std::uint32_t>(body.size()));
    return raw(body);
  }
  // A block of an ID outside the table: 32-bit length and that many bytes.
  TzxBuilder& unknown(Byte block_id, std::size_t length) {
    id(block_id);
    append_le32(bytes_, static_cast<std::uint32_t>(length));
    return raw(counting_bytes(length, 0xA0));
  }
  TzxBuilder& id(Byte block_id) {
    bytes_.push_back(block_id);
    return *this;
  }
  TzxBuilder& raw(ByteSpan bytes) {
    append_bytes(bytes_, bytes);
    return *this;
  }
  const ByteVector& bytes() const { return bytes_; }
  // Offset of the next block's ID, counted from the first block.
  std::size_t block_offset() const { return bytes_.size() - kTzxHeaderSize; }

 private:
  ByteVector bytes_;
};

}  // namespace zx::tape::testing
