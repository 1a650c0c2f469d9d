#include "audio/pzx.h"

#include <algorithm>
#include <cstring>

#include "audio/pulse_train.h"

namespace zx::audio {

namespace {

constexpr std::uint32_t kLevelBit = 0x80000000u;
constexpr std::uint32_t kLongest = 0x7FFFFFFFu;  // a PAUS length or a long PULS pulse
constexpr std::uint16_t kMostRepeats = 0x7FFF;

bool tag_is(ByteSpan tag, const char* name) { return std::memcmp(tag.data(), name, 4) == 0; }

void append_tag(ByteVector& out, const char* name, std::size_t size) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<Byte>(name[i]));
  append_le32(out, static_cast<std::uint32_t>(size));
}

using Read = Status<std::string>;

Read read_pulses(ByteSpan body, PulseTrain& train) {
  ByteReader reader(body);
  bool high = false;
  while (!reader.at_end()) {
    auto word = reader.le16();
    if (!word) return fail(std::string("its last pulse is cut"));
    std::uint32_t count = 1;
    std::uint32_t duration = *word;
    if (duration > 0x8000) {
      count = duration & 0x7FFF;
      auto next = reader.le16();
      if (!next) return fail(std::string("a repeated pulse's length is cut"));
      duration = *next;
    }
    if (duration >= 0x8000) {
      auto low = reader.le16();
      if (!low) return fail(std::string("a long pulse's length is cut"));
      duration = (duration & 0x7FFF) << 16 | *low;
    }
    if (duration == 0) {
      if (count % 2 != 0) high = !high;
      continue;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      train.hold(high, duration);
      high = !high;
    }
  }
  return {};
}

Result<PzxDataBlock, std::string> read_data(ByteSpan body, std::size_t offset, PulseTrain& train) {
  if (body.size() < kPzxDataFixedSize) return fail(std::string("its fields are cut"));
  PzxDataBlock data;
  data.offset = offset;
  const std::uint32_t word = get_le32(body, 0);
  data.bits = word & ~kLevelBit;
  data.first_high = (word & kLevelBit) != 0;
  data.tail = get_le16(body, 4);
  const std::size_t p0 = body[6];
  const std::size_t p1 = body[7];
  const std::size_t tables = kPzxDataFixedSize + 2 * (p0 + p1);
  const std::uint64_t bytes = (std::uint64_t{data.bits} + 7) / 8;
  if (body.size() < tables || body.size() - tables < bytes) return fail(std::string("its bits run past its end"));
  for (std::size_t i = 0; i < p0; ++i) data.zero.push_back(get_le16(body, kPzxDataFixedSize + 2 * i));
  for (std::size_t i = 0; i < p1; ++i) data.one.push_back(get_le16(body, kPzxDataFixedSize + 2 * (p0 + i)));
  data.bytes = body.subspan(tables, static_cast<std::size_t>(bytes));
  bool high = data.first_high;
  for (std::uint32_t bit = 0; bit < data.bits; ++bit) {
    const bool one = (data.bytes[bit / 8] >> (7 - bit % 8)) & 1;
    for (std::uint16_t pulse : one ? data.one : data.zero) {
      train.hold(high, pulse);
      high = !high;
    }
  }
  if (data.tail != 0) train.hold(high, data.tail);
  return data;
}

}  // namespace

Result<PzxInfo, std::string> read_pzx(ByteSpan file, PulseSink& sink) {
  PzxInfo info;
  PulseTrain train(sink);
  std::size_t position = 0;
  while (position < file.size()) {
    if (file.size() - position < kPzxBlockHeadSize) return fail("the block at offset " + std::to_string(position) + " is cut");
    const ByteSpan tag = file.subspan(position, 4);
    const std::uint32_t size = get_le32(file, position + 4);
    if (file.size() - position - kPzxBlockHeadSize < size)
      return fail("the block at offset " + std::to_string(position) + " runs past the end: it needs " +
                  std::to_string(size) + " bytes, " + std::to_string(file.size() - position - kPzxBlockHeadSize) +
                  " remain");
    const ByteSpan body = file.subspan(position + kPzxBlockHeadSize, size);
    const std::string where = "the " + std::string(tag.begin(), tag.end()) + " block at offset " + std::to_string(position);
    if (info.blocks == 0) {
      if (!tag_is(tag, "PZXT")) return fail(std::string("it is not a PZX file (no PZXT header block first)"));
      if (body.size() < 2) return fail(std::string("its header block is cut"));
      info.major = body[0];
      info.minor = body[1];
      if (info.major != kPzxMajor)
        return fail("its version " + std::to_string(info.major) + "." + std::to_string(info.minor) + " is not 1.x");
    } else if (tag_is(tag, "PULS")) {
      Read read = read_pulses(body, train);
      if (!read) return fail(where + ": " + read.error());
    } else if (tag_is(tag, "DATA")) {
      auto data = read_data(body, position, train);
      if (!data) return fail(where + ": " + data.error());
      info.data.push_back(std::move(*data));
    } else if (tag_is(tag, "PAUS")) {
      if (body.size() < 4) return fail(where + ": its length is cut");
      const std::uint32_t word = get_le32(body, 0);
      train.hold((word & kLevelBit) != 0, word & ~kLevelBit);
    } else if (tag_is(tag, "STOP")) {
      if (body.size() < 2) return fail(where + ": its flags are cut");
      train.stop_tape(get_le16(body, 0) == 1);
      ++info.stops;
    } else if (tag_is(tag, "BRWS")) {
      const auto end = std::find(body.begin(), body.end(), Byte{0});
      info.browse.emplace_back(body.begin(), end);
    }
    // Format notes: a block of another tag is passed over, as the format asks of readers.
    ++info.blocks;
    position += kPzxBlockHeadSize + size;
  }
  if (info.blocks == 0) return fail(std::string("it is empty, not a PZX file"));
  train.flush();
  return info;
}

struct PzxWriter::Impl {
  PzxWriteOptions options;
  ByteVector file;
  // The pulse being built, merged from pulses of one level.
  bool pending_high = false;
  std::uint64_t pending = 0;
  // The open PULS block: its entries so far, and the level its next pulse will have.
  struct Entry {
    std::uint32_t duration = 0;
    std::uint16_t count = 0;
  };
  std::vector<Entry> entries;
  bool next_high = false;

  void add_entry(std::uint32_t duration) {
    if (!entries.empty() && entries.back().duration == duration && entries.back().count < kMostRepeats)
      ++entries.back().count;
    else
      entries.push_back({duration, 1});
  }

  void close_pulses() {
    if (entries.empty()) return;
    ByteVector body;
    for (const Entry& e : entries) {
      if (e.count > 1 || e.duration >= 0x8000) append_le16(body, 0x8000u | e.count);
      if (e.duration >= 0x8000) {
        append_le16(body, 0x8000u | (e.duration >> 16));
        append_le16(body, e.duration & 0xFFFF);
      } else {
        append_le16(body, e.duration);
      }
    }
    append_tag(file, "PULS", body.size());
    append_bytes(file, body);
    entries.clear();
    next_high = false;
  }

  void commit() {
    if (pending == 0) return;
    if (pending >= options.pause_tstates || pending > kLongest) {
      close_pulses();
      while (pending > 0) {
        const auto part = static_cast<std::uint32_t>(std::min<std::uint64_t>(pending, kLongest));
        append_tag(file, "PAUS", 4);
        append_le32(file, (pending_high ? kLevelBit : 0u) | part);
        pending -= part;
      }
      return;
    }
    if (pending_high != next_high) add_entry(0);
    add_entry(static_cast<std::uint32_t>(pending));
    next_high = !pending_high;
    pending = 0;
  }
};

PzxWriter::PzxWriter(const PzxWriteOptions& options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  if (impl_->options.pause_tstates == 0) impl_->options.pause_tstates = 1;
  append_tag(impl_->file, "PZXT", 2);
  impl_->file.push_back(kPzxMajor);
  impl_->file.push_back(kPzxMinor);
}

PzxWriter::~PzxWriter() = default;

void PzxWriter::put(const Pulse& pulse) {
  Impl& w = *impl_;
  if (pulse.tstates == 0) return;
  if (w.pending > 0 && w.pending_high != pulse.high) w.commit();
  w.pending_high = pulse.high;
  w.pending += pulse.tstates;
}

void PzxWriter::stop_tape(bool only_48k) {
  Impl& w = *impl_;
  w.commit();
  w.close_pulses();
  append_tag(w.file, "STOP", 2);
  append_le16(w.file, only_48k ? 1 : 0);
}

bool PzxWriter::takes_data_bits() const { return impl_->options.data_blocks; }

void PzxWriter::put_data_bits(const DataBits& bits) {
  Impl& w = *impl_;
  w.commit();
  w.close_pulses();
  const std::size_t bytes = (std::size_t{bits.count} + 7) / 8;
  append_tag(w.file, "DATA", kPzxDataFixedSize + 8 + bytes);
  append_le32(w.file, (bits.first_high ? kLevelBit : 0u) | (bits.count & ~kLevelBit));
  append_le16(w.file, 0);  // no tail pulse
  w.file.push_back(2);
  w.file.push_back(2);
  for (std::uint16_t pulse : {bits.zero, bits.zero, bits.one, bits.one}) append_le16(w.file, pulse);
  w.file.insert(w.file.end(), bits.bytes, bits.bytes + bytes);
}

ByteVector PzxWriter::finish() {
  Impl& w = *impl_;
  w.commit();
  w.close_pulses();
  return std::move(w.file);
}

}  // namespace zx::audio
