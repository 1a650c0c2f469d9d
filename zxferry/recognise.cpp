#include "zxferry/recognise.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "archive/krattle.h"
#include "fdi/fdi_disk.h"
#include "hobeta/hobeta.h"
#include "screens/flicker.h"
#include "screens/multicolour.h"
#include "screens/screen.h"
#include "tape/tap.h"
#include "tape/tape_blocks.h"
#include "tape/tzx.h"
#include "tape/tzx_describe.h"
#include "trdos/disk_files.h"
#include "zxferry/names.h"

namespace zx::ferry {

namespace {

struct FormatInfo {
  Format format;
  const char* name;
  const char* extension;
  std::array<const char*, 3> extensions;  // that break a tie (lower case)
};

// In the order that breaks a tie nothing else breaks: formats with a signature first.
constexpr FormatInfo kFormats[] = {
    {Format::tzx, "tzx", "tzx", {"tzx", "cdt", nullptr}},
    {Format::scl, "scl", "scl", {"scl", nullptr, nullptr}},
    {Format::fdi, "fdi", "fdi", {"fdi", nullptr, nullptr}},
    {Format::png, "png", "png", {"png", nullptr, nullptr}},
    {Format::gif, "gif", "gif", {"gif", nullptr, nullptr}},
    {Format::jpeg, "jpeg", "jpg", {"jpg", "jpeg", nullptr}},
    {Format::bmp, "bmp", "bmp", {"bmp", nullptr, nullptr}},
    {Format::archive, "archive", "$Z", {"$z", nullptr, nullptr}},
    {Format::hobeta, "hobeta", "$C", {nullptr, nullptr, nullptr}},
    {Format::trd, "trd", "trd", {"trd", nullptr, nullptr}},
    {Format::tap, "tap", "tap", {"tap", nullptr, nullptr}},
    {Format::tmx, "tmx", "tmx", {"tmx", nullptr, nullptr}},
    {Format::scr, "scr", "scr", {"scr", nullptr, nullptr}},
    {Format::mlt, "mlt", "mlt", {"mlt", nullptr, nullptr}},
    {Format::img, "img", "img", {"img", nullptr, nullptr}},
    {Format::pcx, "pcx", "pcx", {"pcx", nullptr, nullptr}},
};

const FormatInfo& info_of(Format format) {
  for (const FormatInfo& info : kFormats)
    if (info.format == format) return info;
  return kFormats[0];
}

bool extension_fits(Format format, const std::string& ext) {
  if (ext.empty()) return false;
  // Hobeta files carry '$' and the TR-DOS type letter.
  if (format == Format::hobeta) return ext.size() == 2 && ext[0] == '$';
  for (const char* e : info_of(format).extensions)
    if (e != nullptr && ext == e) return true;
  return false;
}

bool starts_with(ByteSpan bytes, std::string_view text) {
  return bytes.size() >= text.size() && std::equal(text.begin(), text.end(), bytes.begin(),
                                                   [](char c, Byte b) { return static_cast<Byte>(c) == b; });
}

Candidate probe_tzx(ByteSpan bytes) {
  Candidate c{Format::tzx, Sureness::none, {}};
  if (bytes.size() < tape::kTzxSignatureSize ||
      !std::equal(tape::kTzxSignature.begin(), tape::kTzxSignature.end(), bytes.begin()))
    return c;
  if (bytes.size() < tape::kTzxHeaderSize) return {Format::tzx, Sureness::broken, "TZX signature but no whole header"};
  auto read = tape::read_tzx_blocks(bytes);
  if (!read) return {Format::tzx, Sureness::broken, "TZX signature but " + read.error()};
  // Every block fits the file, but fields inside a block may still contradict each other.
  tape::TzxWalker walker(bytes.subspan(tape::kTzxHeaderSize));
  std::size_t number = 0;
  while (auto block = walker.next()) {
    ++number;
    if (auto fault = tape::tzx_block_inconsistency(*block))
      return {Format::tzx, Sureness::likely,
              "block " + std::to_string(number) + " (" + tape::tzx_block_name(block->id) + "): " + *fault};
  }
  return {Format::tzx, Sureness::certain, {}};
}

Candidate probe_tap(ByteSpan bytes) {
  Candidate c{Format::tap, Sureness::none, {}};
  // What a tape of no data blocks becomes, as the classic TZX-to-TAP conversion writes it.
  if (bytes.empty()) return {Format::tap, Sureness::weak, "an empty file: a tape of no blocks"};
  if (bytes.size() < 3) return c;
  tape::TapWalker walker(bytes);
  std::size_t bad = 0;
  std::size_t blocks = 0;  // of two bytes or more, whose checksum can be judged
  std::size_t flags_only = 0;  // of one byte: a flag and no checksum, a valid block
  std::size_t empty = 0;       // of length 0, a valid block
  std::size_t leading = 0;     // of those, before the first real block
  while (auto block = walker.next()) {
    if (block->data.empty()) {
      // Zeros at the start of a file say nothing of a tape by themselves: they count
      // only when real blocks follow, and then make the tape at most likely.
      if (blocks + flags_only == 0) ++leading;
      ++empty;
      continue;
    }
    if (block->data.size() == 1) {
      ++flags_only;
      continue;
    }
    ++blocks;
    if (!block->checksum_ok()) ++bad;
  }
  if (blocks == 0 && flags_only > 0 && !walker.truncated())
    return {Format::tap, Sureness::weak, "only blocks of one byte, which carry no checksum"};
  if (blocks == 0) return c;
  if (walker.truncated()) {
    if (bad == blocks)
      return {Format::tap, Sureness::broken, "TAP blocks but block " + std::to_string(blocks + flags_only + empty + 1) + " runs past the end"};
    return {Format::tap, Sureness::likely,
            "its last block (" + std::to_string(blocks + flags_only + empty + 1) + ") runs past the end"};
  }
  if (bad == blocks) return {Format::tap, Sureness::weak, "every block's checksum is bad"};
  if (bad > 0)
    return {Format::tap, Sureness::likely,
            std::to_string(bad) + " of " + std::to_string(blocks) + " block checksums are bad"};
  if (leading > 0)
    return {Format::tap, Sureness::likely,
            "it starts with " + std::to_string(leading) + (leading == 1 ? " block" : " blocks") + " of length 0"};
  return {Format::tap, Sureness::certain, {}};
}

// Hobeta and archive volumes share the header; an archive volume is a Hobeta file of
// type 'Z' whose start field reads "IP".
void probe_hobeta(ByteSpan bytes, std::vector<Candidate>& out) {
  if (hobeta::is_header_only(bytes)) {
    out.push_back({Format::hobeta, Sureness::likely, "a header without a body: a file of 0 sectors"});
    return;
  }
  const ByteSpan header = bytes.first(std::min(bytes.size(), hobeta::kHeaderSize));
  switch (hobeta::check_hobeta(header, bytes.size())) {
    case hobeta::HobetaCheck::valid: break;
    case hobeta::HobetaCheck::bad_checksum:
      // Some tools write a wrong checksum; the sector count still confirms the size.
      if (get_le16(bytes, hobeta::kZeroOffset) == bytes.size() - hobeta::kHeaderSize)
        out.push_back({Format::hobeta, Sureness::likely, "its header checksum does not hold"});
      else
        out.push_back({Format::hobeta, Sureness::broken, "Hobeta size but its header checksum does not hold"});
      return;
    case hobeta::HobetaCheck::bad_sector_field:
      out.push_back({Format::hobeta, Sureness::broken, "Hobeta size and checksum but its sector count is wrong"});
      return;
    case hobeta::HobetaCheck::bad_size: return;
  }
  bool archive = bytes[hobeta::kTypeOffset] == 'Z' && bytes[hobeta::kStartOffset] == 'I' &&
                 bytes[hobeta::kStartOffset + 1] == 'P';
  if (archive) {
    out.push_back({Format::archive, Sureness::certain, {}});
    out.push_back({Format::hobeta, Sureness::likely, "it is an archive volume"});
  } else {
    out.push_back({Format::hobeta, Sureness::certain, {}});
  }
}

bool code_header_at_start(ByteSpan bytes, std::uint16_t length) {
  if (bytes.size() < screens::kCodeHeaderSize) return false;
  auto header = screens::decode_code_header(bytes);
  return header.type == screens::kCodeType && header.length == length && header.address == screens::kLoadAddress;
}

void probe_screens(ByteSpan bytes, std::vector<Candidate>& out) {
  const std::size_t size = bytes.size();
  constexpr std::size_t kTmxSize = screens::kCodeHeaderSize + 6144 + 2048 + 6144;
  if (size == screens::kScreenSize || size == screens::kBitmapSize)
    out.push_back({Format::scr, Sureness::weak, "only its size fits a screen"});
  else if (size == screens::kCodeHeaderSize + screens::kScreenSize && code_header_at_start(bytes, screens::kFullScreenLength))
    out.push_back({Format::scr, Sureness::likely, "a screen behind a five-byte code header"});
  else if (size == screens::kCodeHeaderSize + screens::kBitmapSize && code_header_at_start(bytes, screens::kBitmapOnlyLength))
    out.push_back({Format::scr, Sureness::likely, "a bitmap behind a five-byte code header"});
  if (size == screens::kMulticolourSize)
    out.push_back({Format::mlt, Sureness::weak, "only its size fits a multicolour screen"});
  if (size == screens::kFlickerSize) out.push_back({Format::img, Sureness::weak, "only its size fits two screens"});
  if (size >= kTmxSize && size <= kTmxSize + 768 && bytes[0] == screens::kCodeType &&
      get_le16(bytes, screens::kCodeAddressOffset) == screens::kLoadAddress)
    out.push_back({Format::tmx, Sureness::likely, "two bitmaps behind a five-byte code header"});
}

void probe_pictures(ByteSpan bytes, std::vector<Candidate>& out) {
  static constexpr Byte kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes.size() >= 8 && std::equal(std::begin(kPng), std::end(kPng), bytes.begin()))
    out.push_back({Format::png, Sureness::certain, {}});
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
    out.push_back({Format::jpeg, Sureness::certain, {}});
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) out.push_back({Format::gif, Sureness::certain, {}});
  if (starts_with(bytes, "BM")) {
    if (bytes.size() < 30) {
      out.push_back({Format::bmp, Sureness::broken, "BMP signature but its headers are cut short"});
    } else {
      std::uint32_t pixels = get_le32(bytes, 10);
      std::uint32_t info = get_le32(bytes, 14);
      bool info_known = info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124;
      if (!info_known)
        out.push_back({Format::bmp, Sureness::broken, "BMP signature but an information header of " +
                                                          std::to_string(info) + " bytes"});
      else if (pixels > bytes.size())
        out.push_back({Format::bmp, Sureness::broken, "BMP signature but its pixels start past the end"});
      else if (get_le32(bytes, 2) != bytes.size())
        out.push_back({Format::bmp, Sureness::likely, "its size field says " + std::to_string(get_le32(bytes, 2))});
      else
        out.push_back({Format::bmp, Sureness::certain, {}});
    }
  }
  // PCX has no signature: a maker byte, a version, RLE encoding and a sane depth.
  if (bytes.size() >= 128 && bytes[0] == 0x0A && (bytes[1] <= 5 && bytes[1] != 1) && bytes[2] == 1 &&
      (bytes[3] == 1 || bytes[3] == 2 || bytes[3] == 4 || bytes[3] == 8) && get_le16(bytes, 8) >= get_le16(bytes, 4) &&
      get_le16(bytes, 10) >= get_le16(bytes, 6) && bytes[65] >= 1 && bytes[65] <= 4)
    out.push_back({Format::pcx, Sureness::likely, "PCX has no signature; its header fields fit"});
  else if (bytes.size() >= 128 && bytes[0] == 0x0A && bytes[1] <= 5 && bytes[1] != 1)
    out.push_back({Format::pcx, Sureness::broken,
                   "PCX maker byte and version but encoding " + std::to_string(bytes[2]) + ", " +
                       std::to_string(bytes[3]) + " bits per pixel and " + std::to_string(bytes[65]) + " planes"});
}

// A format that says no is the nearest guess only when its signature is there.
void probe_disk(Format format, const Recognition& r, bool signature, std::vector<Candidate>& out) {
  Sureness s = r.sureness;
  if (s == Sureness::none && signature) s = Sureness::broken;
  if (s != Sureness::none) out.push_back({format, s, r.reason});
}

}  // namespace

const char* format_name(Format format) { return info_of(format).name; }
const char* format_extension(Format format) { return info_of(format).extension; }

std::optional<Format> format_from_name(std::string_view name) {
  std::string lower(name);
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const FormatInfo& info : kFormats)
    if (lower == info.name) return info.format;
  if (lower == "jpg") return Format::jpeg;
  return std::nullopt;
}

bool is_tape(Format format) { return format == Format::tap || format == Format::tzx; }
bool is_disk(Format format) { return format == Format::trd || format == Format::scl || format == Format::fdi; }

Identification identify(ByteSpan bytes, std::string_view file_name) {
  std::vector<Candidate> all;
  if (auto c = probe_tzx(bytes); c.sureness != Sureness::none) all.push_back(c);
  probe_disk(Format::scl, trdos::recognise_scl(bytes), starts_with(bytes, trdos::kSclSignature), all);
  probe_disk(Format::fdi, fdi::recognise_fdi(bytes), starts_with(bytes, "FDI"), all);
  probe_disk(Format::trd, trdos::recognise_trd(bytes), false, all);
  probe_hobeta(bytes, all);
  if (auto c = probe_tap(bytes); c.sureness != Sureness::none) all.push_back(c);
  probe_screens(bytes, all);
  probe_pictures(bytes, all);

  Identification result;
  if (all.empty()) {
    result.best = {Format::tap, Sureness::none, "no format of the suite fits its bytes"};
    return result;
  }
  // The surest wins; among equals the extension, then the table's order.
  const std::string ext = lower_extension(file_name);
  auto order = [](Format f) {
    for (std::size_t i = 0; i < std::size(kFormats); ++i)
      if (kFormats[i].format == f) return i;
    return std::size(kFormats);
  };
  std::stable_sort(all.begin(), all.end(), [&](const Candidate& a, const Candidate& b) {
    if (a.sureness != b.sureness) return a.sureness > b.sureness;
    bool ea = extension_fits(a.format, ext);
    bool eb = extension_fits(b.format, ext);
    if (ea != eb) return ea;
    return order(a.format) < order(b.format);
  });
  result.best = all.front();
  result.recognised = result.best.sureness >= Sureness::weak;
  if (all.size() > 1 && all[1].sureness == all[0].sureness && extension_fits(all[0].format, ext) &&
      !extension_fits(all[1].format, ext))
    result.by_extension = true;
  result.others.assign(all.begin() + 1, all.end());
  return result;
}

}  // namespace zx::ferry
