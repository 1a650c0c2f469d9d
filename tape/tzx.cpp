#include "tape/tzx.h"

#include <algorithm>
#include <cassert>


namespace zx::tape {

std::optional<TzxHeader> read_tzx_header(ByteSpan file) {
  if (file.size() < kTzxHeaderSize) return std::nullopt;
  // Only the seven signature characters are compared; the 0x1A mark is not.
  if (!std::equal(kTzxSignature.begin(), kTzxSignature.end(), file.begin())) return std::nullopt;
  return TzxHeader{file[kTzxMajorOffset], file[kTzxMinorOffset]};
}

std::array<Byte, kTzxHeaderSize> encode_tzx_header(Byte major, Byte minor) {
  std::array<Byte, kTzxHeaderSize> header{};
  std::copy(kTzxSignature.begin(), kTzxSignature.end(), header.begin());
  header[kTzxMarkOffset] = kTzxMark;
  header[kTzxMajorOffset] = major;
  header[kTzxMinorOffset] = minor;
  return header;
}

TzxRevision classify_revision(TzxHeader header) {
  if (header.major == 0) return TzxRevision::development;
  if (header.major > 1) return TzxRevision::newer_major;
  if (header.minor > 1) return TzxRevision::newer_minor;
  return TzxRevision::known;
}

namespace {

struct RuleEntry {
  Byte id;
  TzxLengthRule rule;
};

// The length rule of every block ID the suite knows, in ID order.
//                                   fixed  field at  width  x
constexpr RuleEntry kRules[] = {
    {kTzxStandardSpeed,   {4,  kStandardLengthOffset, 2, 1}},  // pause, N, data
    {kTzxTurboSpeed,      {18, kTurboLengthOffset, 3, 1}},     // timings, N (24), data
    {kTzxPureTone,        {4, 0, 0, 1}},                       // pulse length, count
    {kTzxPulseSequence,   {1, 0, 1, 2}},                       // P, P pulse lengths
    {kTzxPureData,        {10, kPureDataLengthOffset, 3, 1}},  // timings, N (24), data
    {kTzxDirectRecording, {8, 5, 3, 1}},                       // timings, N (24), samples
    {kTzxPause,           {2, 0, 0, 1}},                       // pause in ms
    {kTzxGroupStart,      {1, 0, 1, 1}},                       // L, name
    {kTzxGroupEnd,        {0, 0, 0, 1}},                       // no body at all
    {kTzxJump,            {2, 0, 0, 1}},                       // relative jump
    {kTzxTextDescription, {1, 0, 1, 1}},                       // L, text
    {kTzxMessage,         {2, 1, 1, 1}},                       // seconds, L, text
    {kTzxArchiveInfo,     {2, 0, 2, 1}},                       // L (16), texts
    {kTzxHardwareType,    {1, 0, 1, 3}},                       // H, H entries of 3 bytes
    {kTzxEmulationInfo,   {8, 0, 0, 1}},                       // settings
    {kTzxCustomInfo,      {20, 16, 4, 1}},                     // 16-byte name, L (32), bytes
    {kTzxSnapshot,        {4, 1, 3, 1}},                       // type, L (24), bytes
    {kTzxGlue,            {9, 0, 0, 1}},                       // "XTape!", 0x1A, revision
};

// Blocks of unknown kind all begin with a 32-bit length of the rest.
constexpr TzxLengthRule kUnknownRule{4, 0, 4, 1};

const RuleEntry* find_rule(Byte id) {
  for (const RuleEntry& entry : kRules)
    if (entry.id == id) return &entry;
  return nullptr;
}

std::uint32_t read_field(ByteSpan bytes, std::size_t offset, std::size_t width) {
  switch (width) {
    case 1: return bytes[offset];
    case 2: return get_le16(bytes, offset);  // the TZX description's WORD
    case 3: return get_le24(bytes, offset);
    case 4: return get_le32(bytes, offset);  // DWORD
    default: return 0;
  }
}

}  // namespace

TzxLengthRule tzx_length_rule(Byte id) {
  const RuleEntry* entry = find_rule(id);
  return entry != nullptr ? entry->rule : kUnknownRule;
}

bool is_known_tzx_id(Byte id) { return find_rule(id) != nullptr; }

std::optional<std::uint64_t> tzx_body_length(Byte id, ByteSpan rest) {
  TzxLengthRule rule = tzx_length_rule(id);
  if (rest.size() < rule.fixed) return std::nullopt;
  std::uint64_t length = rule.fixed;
  if (rule.field_width != 0) {
    assert(rule.field_offset + rule.field_width <= rule.fixed);
    length += std::uint64_t{rule.multiplier} * read_field(rest, rule.field_offset, rule.field_width);
  }
  return length;
}

std::optional<TzxDataField> tzx_data_field(const TzxBlock& block) {
  std::size_t length_offset = 0;
  std::size_t width = 0;
  switch (block.id) {
    case kTzxStandardSpeed: length_offset = kStandardLengthOffset; width = 2; break;
    case kTzxTurboSpeed: length_offset = kTurboLengthOffset; width = 3; break;
    case kTzxPureData: length_offset = kPureDataLengthOffset; width = 3; break;
    default: return std::nullopt;
  }
  // A walked block always holds its length field and its data; the check keeps this
  // safe for a block put together by hand.
  std::size_t data_offset = length_offset + width;
  if (block.body.size() < data_offset) return std::nullopt;
  TzxDataField field;
  field.length_field = block.body.subspan(length_offset, width);
  field.length = read_field(block.body, length_offset, width);
  if (block.body.size() - data_offset < field.length) return std::nullopt;
  field.data = block.body.subspan(data_offset, field.length);
  return field;
}

std::optional<TzxBlock> TzxWalker::next() {
  if (position_ >= blocks_.size()) return std::nullopt;
  Byte id = blocks_[position_];
  ByteSpan rest = blocks_.subspan(position_ + 1);
  std::optional<std::uint64_t> length = tzx_body_length(id, rest);
  if (!length || *length > rest.size()) {
    truncated_ = true;
    truncated_offset_ = position_;
    return std::nullopt;
  }
  auto body_size = static_cast<std::size_t>(*length);
  TzxBlock block{position_, id, rest.first(body_size)};
  position_ += 1 + body_size;
  return block;
}

void append_tzx_standard_block(ByteVector& out, std::uint16_t pause, ByteSpan data) {
  assert(data.size() <= 0xFFFF);
  out.push_back(kTzxStandardSpeed);
  append_le16(out, pause);
  append_le16(out, static_cast<std::uint32_t>(data.size()));
  append_bytes(out, data);
}

}  // namespace zx::tape
