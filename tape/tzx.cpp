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
  bool classic;      // known to the classic conversion (revision 1.13 and before)
  const char* name;
};

// The length rule of every block ID the suite knows, in ID order.
//                                   fixed  field at  width  x
constexpr RuleEntry kRules[] = {
    {kTzxStandardSpeed,   {4,  kStandardLengthOffset, 2, 1}, true, "standard speed data"},  // pause, N, data
    {kTzxTurboSpeed,      {18, kTurboLengthOffset, 3, 1}, true, "turbo speed data"},  // timings, N (24), data
    {kTzxPureTone,        {4, 0, 0, 1}, true, "pure tone"},                  // pulse length, count
    {kTzxPulseSequence,   {1, 0, 1, 2}, true, "pulse sequence"},             // P, P pulse lengths
    {kTzxPureData,        {10, kPureDataLengthOffset, 3, 1}, true, "pure data"},  // timings, N (24), data
    {kTzxDirectRecording, {8, 5, 3, 1}, true, "direct recording"},           // timings, N (24), samples
    {kTzxCswRecording,    {4, 0, 4, 1}, false, "CSW recording"},             // L (32), bytes
    {kTzxGeneralized,     {4, 0, 4, 1}, false, "generalized data"},          // L (32), bytes
    {kTzxPause,           {2, 0, 0, 1}, true, "pause"},                      // pause in ms
    {kTzxGroupStart,      {1, 0, 1, 1}, true, "group start"},                // L, name
    {kTzxGroupEnd,        {0, 0, 0, 1}, true, "group end"},                  // no body at all
    {kTzxJump,            {2, 0, 0, 1}, true, "jump"},                       // relative jump
    {kTzxLoopStart,       {2, 0, 0, 1}, false, "loop start"},                // repetitions
    {kTzxLoopEnd,         {0, 0, 0, 1}, false, "loop end"},                  // no body
    {kTzxCallSequence,    {2, 0, 2, 2}, false, "call sequence"},             // N, N offsets
    {kTzxReturn,          {0, 0, 0, 1}, false, "return from sequence"},      // no body
    {kTzxSelect,          {2, 0, 2, 1}, false, "select block"},              // L (16), bytes
    {kTzxStopIf48k,       {4, 0, 4, 1}, false, "stop the tape if in 48K mode"},  // L (32) = 0
    {kTzxSignalLevel,     {4, 0, 4, 1}, false, "set signal level"},          // L (32) = 1, level
    {kTzxTextDescription, {1, 0, 1, 1}, true, "text description"},           // L, text
    {kTzxMessage,         {2, 1, 1, 1}, true, "message"},                    // seconds, L, text
    {kTzxArchiveInfo,     {2, 0, 2, 1}, true, "archive info"},               // L (16), texts
    {kTzxHardwareType,    {1, 0, 1, 3}, true, "hardware type"},              // H, H entries of 3 bytes
    {kTzxEmulationInfo,   {8, 0, 0, 1}, true, "emulation info"},             // settings
    {kTzxCustomInfo,      {20, 16, 4, 1}, true, "custom info"},              // 16-byte name, L (32), bytes
    {kTzxSnapshot,        {4, 1, 3, 1}, true, "snapshot"},                   // type, L (24), bytes
    {kTzxGlue,            {9, 0, 0, 1}, true, "glue"},                       // "XTape!", 0x1A, revision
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

bool is_known_tzx_id(Byte id) {
  const RuleEntry* entry = find_rule(id);
  return entry != nullptr && entry->classic;
}

bool is_tzx_120_id(Byte id) { return find_rule(id) != nullptr; }

const char* tzx_block_name(Byte id) {
  const RuleEntry* entry = find_rule(id);
  return entry != nullptr ? entry->name : "unknown";
}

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
    truncated_id_ = id;
    truncated_in_fields_ = !length;
    truncated_needed_ = length ? *length : tzx_length_rule(id).fixed;
    truncated_remaining_ = rest.size();
    return std::nullopt;
  }
  auto body_size = static_cast<std::size_t>(*length);
  TzxBlock block{position_, id, rest.first(body_size)};
  position_ += 1 + body_size;
  return block;
}

std::string tzx_truncation_reason(const TzxWalker& walker) {
  std::string what = walker.truncated_in_length_fields() ? "its length fields need " : "its body needs ";
  return what + std::to_string(walker.truncated_needed()) + " bytes, " +
         std::to_string(walker.truncated_remaining()) + " remain";
}

void append_tzx_standard_block(ByteVector& out, std::uint16_t pause, ByteSpan data) {
  assert(data.size() <= 0xFFFF);
  out.push_back(kTzxStandardSpeed);
  append_le16(out, pause);
  append_le16(out, static_cast<std::uint32_t>(data.size()));
  append_bytes(out, data);
}

}  // namespace zx::tape
