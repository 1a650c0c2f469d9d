#include "screens/screen_files.h"

#include <algorithm>

#include "fdi/fdi_disk.h"
#include "hobeta/hobeta.h"
#include "trdos/file_record.h"
#include "tape/tap.h"
#include "tape/tzx.h"
#include "trdos/disk_files.h"
#include "trdos/volume.h"

namespace zx::screens {
namespace {

std::string printable(ByteSpan name) {
  std::string out;
  for (Byte b : name) out += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '?';
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

FoundScreen spectrum_screen(std::string where, ByteSpan bytes) {
  // A bitmap without attributes is shown black on white.
  FoundScreen s{std::move(where), ScreenLayout::spectrum, ByteVector(kScreenSize, kDefaultAttribute)};
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), kScreenSize)),
            s.bytes.begin());
  return s;
}

// The screens among a tape's blocks: each data block of 6912 body bytes, named after the
// header block just before it when there is one.
void tape_block_screens(std::vector<FoundScreen>& out, ByteSpan data, int number, std::string& last_name) {
  if (data.size() < 2) return;
  Byte flag = data[0];
  ByteSpan body = data.subspan(1, data.size() - 2);
  if (flag == tape::kFlagHeader && body.size() == tape::kTapeHeaderSize) {
    last_name = printable(body.subspan(tape::kHeaderNameOffset, tape::kTapeNameSize));
    return;
  }
  if (body.size() == kScreenSize) {
    std::string where = "block " + std::to_string(number);
    if (!last_name.empty()) where += " \"" + last_name + "\"";
    out.push_back(spectrum_screen(where, body));
  }
  last_name.clear();
}

// A tape may hold blocks of length 0 or a flag alone (zxferry writes them where a TZX had
// them), but such blocks alone say nothing of a tape: at least one real block is needed.
bool looks_like_tap(ByteSpan file) {
  tape::TapWalker walker(file);
  int real_blocks = 0;
  while (auto block = walker.next()) {
    if (block->data.size() >= 2) ++real_blocks;
  }
  return real_blocks > 0 && !walker.truncated() && walker.position() == file.size();
}

void trd_screens(std::vector<FoundScreen>& out, ByteSpan file) {
  for (std::size_t i = 0; i < trdos::kCatalogueEntries; ++i) {
    trdos::DirEntry entry = trdos::decode_entry(file.subspan(i * trdos::kEntrySize, trdos::kEntrySize));
    auto state = trdos::entry_state(entry);
    if (state == trdos::EntryState::end_of_catalogue) break;
    if (state == trdos::EntryState::deleted || entry.d.length != kScreenSize) continue;
    std::size_t offset = (static_cast<std::size_t>(entry.trk) * trdos::kSectorsPerTrack + entry.sec) * trdos::kSectorSize;
    if (offset > file.size() || file.size() - offset < kScreenSize) continue;
    std::string name = printable(entry.d.fname) + "." + static_cast<char>(entry.d.type);
    out.push_back(spectrum_screen("file \"" + name + "\"", file.subspan(offset, kScreenSize)));
  }
}

// Spectrum BASIC keeps a program as lines: the line number big-endian, the length of the
// rest little-endian, then the tokenised text ending in ENTER. A number written in the
// text is followed by its hidden five-byte form; a small integer is 0, sign, low, high, 0.
constexpr Byte kTokenLoad = 0xEF;
constexpr Byte kTokenScreen = 0xAA;
constexpr Byte kTokenPause = 0xF2;
constexpr Byte kNumberMarker = 0x0E;
constexpr Byte kEnter = 0x0D;
constexpr std::uint16_t kLoaderLine = 10;

void append_small_integer(ByteVector& text, std::uint16_t value) {
  for (char digit : std::to_string(value)) text.push_back(static_cast<Byte>(digit));
  text.push_back(kNumberMarker);
  text.insert(text.end(), {0, 0, static_cast<Byte>(value & 0xFF), static_cast<Byte>(value >> 8), 0});
}

ByteVector basic_line(std::uint16_t number, ByteVector text) {
  text.push_back(kEnter);
  ByteVector line{static_cast<Byte>(number >> 8), static_cast<Byte>(number & 0xFF)};
  append_le16(line, static_cast<std::uint32_t>(text.size()));
  line.insert(line.end(), text.begin(), text.end());
  return line;
}

}  // namespace

ByteVector screen_loader_program() {
  ByteVector text{kTokenLoad, '"', '"', kTokenScreen, ':', kTokenPause};
  append_small_integer(text, 0);
  return basic_line(kLoaderLine, std::move(text));
}

ByteVector screen_hobeta_file(ByteSpan screen, std::string_view name) {
  return hobeta::make_hobeta_file(trdos::make_name(name), 'C', kLoadAddress, static_cast<std::uint16_t>(kScreenSize),
                                  screen.first(kScreenSize));
}

ByteVector screen_tap_file(ByteSpan screen, std::string_view name, TapeLoader loader) {
  ByteVector out;
  if (loader == TapeLoader::basic) {
    // A program's header: its length, the line it starts at, and where its variables
    // begin (right after the program: it has none).
    const ByteVector program = screen_loader_program();
    const auto length = static_cast<std::uint16_t>(program.size());
    tape::append_tap_header_block(out, tape::make_tape_header(tape::kProgram, name, length, kLoaderLine, length));
    tape::append_tap_block(out, tape::kFlagData, program);
  }
  tape::append_tap_header_block(
      out, tape::make_tape_header(tape::kCode, name, static_cast<std::uint16_t>(kScreenSize), kLoadAddress, 32768));
  tape::append_tap_block(out, tape::kFlagData, screen.first(kScreenSize));
  return out;
}

std::vector<FoundScreen> find_screens(ByteSpan file) {
  std::vector<FoundScreen> out;
  if (file.size() == kScreenSize || file.size() == kBitmapSize) {
    out.push_back(spectrum_screen("screen", file));
    return out;
  }
  // A screen with the five-byte code header in front.
  if (file.size() == kCodeHeaderSize + kScreenSize) {
    CodeHeader h = decode_code_header(file);
    if (h.type == kCodeType && h.length == kFullScreenLength) {
      out.push_back(spectrum_screen("screen", file.subspan(kCodeHeaderSize)));
      return out;
    }
  }
  if (file.size() >= kTmxSize && file.size() < kTmxSize + 256 && file[0] == kCodeType) {
    FoundScreen s{"hi-res screen", ScreenLayout::timex_hires, {}};
    ByteSpan first = file.subspan(kCodeHeaderSize, kBitmapSize);
    ByteSpan second = file.subspan(kCodeHeaderSize + kBitmapSize + 2048, kBitmapSize);
    s.bytes.resize(2 * kBitmapSize);
    std::copy(first.begin(), first.end(), s.bytes.begin());
    std::copy(second.begin(), second.end(), s.bytes.begin() + static_cast<std::ptrdiff_t>(kBitmapSize));
    out.push_back(std::move(s));
    return out;
  }
  if (file.size() >= hobeta::kHeaderSize &&
      hobeta::check_hobeta(file.first(hobeta::kHeaderSize), file.size()) == hobeta::HobetaCheck::valid) {
    hobeta::HobetaHeader h = hobeta::decode_header(file);
    if (h.length == kScreenSize && file.size() >= hobeta::kHeaderSize + kScreenSize)
      out.push_back(spectrum_screen("file \"" + printable(h.fname) + "." + static_cast<char>(h.type) + "\"",
                                    file.subspan(hobeta::kHeaderSize, kScreenSize)));
    return out;
  }
  if (auto header = tape::read_tzx_header(file)) {
    tape::TzxWalker walker(file.subspan(tape::kTzxHeaderSize));
    std::string last_name;
    int number = 0;
    while (auto block = walker.next()) {
      ++number;
      if (auto field = tape::tzx_data_field(*block)) tape_block_screens(out, field->data, number, last_name);
    }
    return out;
  }
  if (file.size() >= trdos::kSystemSectorOffset + trdos::kSectorSize && file.size() % trdos::kSectorSize == 0) {
    trdos::SysInfo info = trdos::sys_info_of_system_sector(file.subspan(trdos::kSystemSectorOffset, trdos::kSectorSize));
    if (info.idtrdos == trdos::kTrdosId) {
      trd_screens(out, file);
      return out;
    }
  }
  // SCL and FDI images hold the same TR-DOS files as a TRD: their screens are found in the
  // TRD image of their disk.
  const bool scl = trdos::recognise_scl(file).sureness >= Sureness::likely;
  const bool fdi = !scl && fdi::recognise_fdi(file).sureness >= Sureness::likely;
  if (scl || fdi) {
    auto disk = scl ? trdos::read_scl(file) : fdi::read_fdi_disk(file);
    if (disk) {
      if (auto trd = trdos::write_trd(disk->disk)) trd_screens(out, *trd);
    }
    return out;
  }
  if (looks_like_tap(file)) {
    tape::TapWalker walker(file);
    std::string last_name;
    int number = 0;
    while (auto block = walker.next()) tape_block_screens(out, block->data, ++number, last_name);
  }
  return out;
}

}  // namespace zx::screens
