#include "tape/tzx_write.h"

#include <algorithm>
#include <cassert>

#include "tape/tzx.h"

namespace zx::tape {

namespace {
constexpr std::size_t kPilotOffset = 0x00;
constexpr std::size_t kSync1Offset = 0x02;
constexpr std::size_t kSync2Offset = 0x04;
constexpr std::size_t kZeroOffset = 0x06;
constexpr std::size_t kOneOffset = 0x08;
constexpr std::size_t kPilotPulsesOffset = 0x0A;
constexpr std::size_t kUsedBitsOffset = 0x0C;
constexpr std::size_t kTurboPauseOffset = 0x0D;
constexpr std::size_t kTurboLengthField = 0x0F;

constexpr std::size_t kPureDataZeroOffset = 0x00;
constexpr std::size_t kPureDataOneOffset = 0x02;
constexpr std::size_t kPureDataUsedBitsOffset = 0x04;
constexpr std::size_t kPureDataPauseOffset = 0x05;  // the length field is kPureDataLengthOffset (tzx.h)

constexpr std::size_t kCswLengthOffset = 0x00;
constexpr std::size_t kCswPauseOffset = 0x04;
constexpr std::size_t kCswRateOffset = 0x06;
constexpr std::size_t kCswCompressionOffset = 0x09;
constexpr std::size_t kCswPulsesOffset = 0x0A;
constexpr Byte kCswRleCompression = 1;
constexpr std::uint64_t kClockHz = 3500000;  // T-states per second

constexpr std::size_t kDirectTstatesOffset = 0x00;
constexpr std::size_t kDirectPauseOffset = 0x02;
constexpr std::size_t kDirectUsedBitsOffset = 0x04;
constexpr std::size_t kDirectLengthOffset = 0x05;
}  // namespace

void append_tzx_turbo_block(ByteVector& out, const TurboTimings& timings, std::uint16_t pause,
                            ByteSpan data) {
  assert(data.size() <= kMaxTzx24Length);
  out.push_back(kTzxTurboSpeed);
  std::size_t start = out.size();
  out.resize(start + kTurboHeaderSize);
  MutableByteSpan header(out.data() + start, kTurboHeaderSize);
  put_le16(header, kPilotOffset, timings.pilot);
  put_le16(header, kSync1Offset, timings.sync1);
  put_le16(header, kSync2Offset, timings.sync2);
  put_le16(header, kZeroOffset, timings.zero);
  put_le16(header, kOneOffset, timings.one);
  put_le16(header, kPilotPulsesOffset, timings.pilot_pulses);
  header[kUsedBitsOffset] = timings.used_bits;
  put_le16(header, kTurboPauseOffset, pause);
  put_le24(header, kTurboLengthField, static_cast<std::uint32_t>(data.size()));
  append_bytes(out, data);
}

void DirectRecordingBuilder::put_sample(bool high) {
  std::size_t bit = static_cast<std::size_t>(samples_ % 8);
  if (bit == 0) bits_.push_back(0);
  if (high) bits_.back() = static_cast<Byte>(bits_.back() | (0x80u >> bit));
  ++samples_;
}

void DirectRecordingBuilder::add(std::uint32_t tstates, bool high) {
  total_tstates_ += tstates;
  // The sample count that the accumulated time reaches, rounded to the nearest sample.
  std::uint64_t target = (total_tstates_ + tstates_per_sample_ / 2) / tstates_per_sample_;
  while (samples_ < target) put_sample(high);
}

void DirectRecordingBuilder::append_to(ByteVector& out, std::uint16_t pause) {
  constexpr std::size_t kMaxBytes = kMaxTzx24Length;
  std::size_t total = bits_.size();
  std::size_t done = 0;
  while (done < total) {
    std::size_t count = std::min(kMaxBytes, total - done);
    bool last = done + count == total;
    out.push_back(kTzxDirectRecording);
    std::size_t start = out.size();
    out.resize(start + kDirectHeaderSize);
    MutableByteSpan header(out.data() + start, kDirectHeaderSize);
    put_le16(header, kDirectTstatesOffset, tstates_per_sample_);
    put_le16(header, kDirectPauseOffset, last ? pause : 0);
    std::uint64_t used = last ? samples_ % 8 : 0;
    header[kDirectUsedBitsOffset] = static_cast<Byte>(used == 0 ? 8 : used);
    put_le24(header, kDirectLengthOffset, static_cast<std::uint32_t>(count));
    out.insert(out.end(), bits_.begin() + static_cast<std::ptrdiff_t>(done),
               bits_.begin() + static_cast<std::ptrdiff_t>(done + count));
    done += count;
  }
  bits_.clear();
  samples_ = 0;
  total_tstates_ = 0;
}

void append_tzx_pure_tone(ByteVector& out, std::uint16_t pulse, std::uint16_t count) {
  out.push_back(kTzxPureTone);
  append_le16(out, pulse);
  append_le16(out, count);
}

void append_tzx_pulse_sequence(ByteVector& out, std::span<const std::uint16_t> pulses) {
  assert(!pulses.empty() && pulses.size() <= kMaxSequencePulses);
  out.push_back(kTzxPulseSequence);
  out.push_back(static_cast<Byte>(pulses.size()));
  for (std::uint16_t pulse : pulses) append_le16(out, pulse);
}

void append_tzx_pure_data_block(ByteVector& out, std::uint16_t zero, std::uint16_t one, std::uint8_t used_bits,
                                std::uint16_t pause, ByteSpan data) {
  assert(data.size() <= kMaxTzx24Length);
  out.push_back(kTzxPureData);
  std::size_t start = out.size();
  out.resize(start + kPureDataHeaderSize);
  MutableByteSpan header(out.data() + start, kPureDataHeaderSize);
  put_le16(header, kPureDataZeroOffset, zero);
  put_le16(header, kPureDataOneOffset, one);
  header[kPureDataUsedBitsOffset] = used_bits;
  put_le16(header, kPureDataPauseOffset, pause);
  put_le24(header, kPureDataLengthOffset, static_cast<std::uint32_t>(data.size()));
  append_bytes(out, data);
}

void append_tzx_pause(ByteVector& out, std::uint16_t pause_ms) {
  out.push_back(kTzxPause);
  append_le16(out, pause_ms);
}

void CswRecordingBuilder::add(std::uint64_t tstates) {
  total_tstates_ += tstates;
  // The sample nearest the pulse's end, by the running total.
  const std::uint64_t end = (total_tstates_ * sample_rate_ + kClockHz / 2) / kClockHz;
  carried_ += end - samples_;
  samples_ = end;
  if (carried_ == 0) return;
  if (carried_ <= 0xFF) {
    data_.push_back(static_cast<Byte>(carried_));
  } else {
    data_.push_back(0);
    append_le32(data_, static_cast<std::uint32_t>(std::min<std::uint64_t>(carried_, 0xFFFFFFFF)));
  }
  carried_ = 0;
  ++pulses_;
}

void CswRecordingBuilder::append_to(ByteVector& out, std::uint16_t pause) {
  if (pulses_ > 0) {
    out.push_back(kTzxCswRecording);
    std::size_t start = out.size();
    out.resize(start + kCswHeaderSize);
    MutableByteSpan header(out.data() + start, kCswHeaderSize);
    put_le32(header, kCswLengthOffset, static_cast<std::uint32_t>(kCswHeaderSize - 4 + data_.size()));
    put_le16(header, kCswPauseOffset, pause);
    put_le24(header, kCswRateOffset, sample_rate_);
    header[kCswCompressionOffset] = kCswRleCompression;
    put_le32(header, kCswPulsesOffset, pulses_);
    append_bytes(out, data_);
  }
  total_tstates_ = samples_ = carried_ = 0;
  pulses_ = 0;
  data_.clear();
}

}  // namespace zx::tape
