// Decodes one recording and writes what it found: a TZX of every block and stretch
// (-o), a TAP of the data blocks alone (--tap), and a report line per item on standard
// output. The decoding benchmark runs it; it is not one of the suite's programs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/decoder.h"
#include "tape/tap.h"

namespace {

void put_time(std::uint64_t tstates) {
  double seconds = static_cast<double>(tstates) / zx::audio::kTstatesPerSecond;
  auto ms = static_cast<long long>(seconds * 1000);
  std::printf("%02lld:%02lld.%03lld", ms / 60000, (ms / 1000) % 60, ms % 1000);
}

bool write_file(const std::string& path, const zx::ByteVector& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zx::audio;
  std::string input, tzx_path, tap_path;
  DecodeOptions options;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      tzx_path = argv[++i];
    } else if (arg == "--tap" && i + 1 < argc) {
      tap_path = argv[++i];
    } else if (arg == "--no-repair") {
      options.blocks.repair = false;
    } else if (arg == "--hysteresis" && i + 1 < argc) {
      // One hysteresis for every sound, whatever its noise.
      options.finder.hysteresis = options.finder.quiet_hysteresis = std::atof(argv[++i]);
    } else if (arg == "-q") {
      quiet = true;
    } else if (input.empty()) {
      input = arg;
    } else {
      std::fprintf(stderr, "usage: audio_decode_driver RECORDING [-o TZX] [--tap TAP] [--no-repair] [--hysteresis FRACTION] [-q]\n");
      return 2;
    }
  }
  if (input.empty()) {
    std::fprintf(stderr, "usage: audio_decode_driver RECORDING [-o TZX] [--tap TAP] [--no-repair] [--hysteresis FRACTION] [-q]\n");
    return 2;
  }
  auto reader = SoundReader::open_file(input);
  if (!reader) {
    std::fprintf(stderr, "audio_decode_driver: %s: %s\n", input.c_str(), sound_error_text(reader.error()));
    return 1;
  }
  auto recording = decode_sound(*reader, options);
  if (!recording) {
    std::fprintf(stderr, "audio_decode_driver: %s: %s\n", input.c_str(), sound_error_text(recording.error()));
    return 1;
  }
  zx::ByteVector tap;
  for (const TapeItem& item : recording->items) {
    if (const auto* block = std::get_if<DataBlock>(&item)) {
      if (block->bytes.size() <= 0xFFFF) {
        zx::append_le16(tap, static_cast<std::uint32_t>(block->bytes.size()));
        zx::append_bytes(tap, block->bytes);
      }
      if (quiet) continue;
      put_time(block->start);
      std::printf(" %s %zu bytes flag %02X checksum %s confidence %.2f pilot %.0fx%u sync %.0f/%.0f bits %.0f/%.0f pause %u ms",
                  block->standard_speed ? "standard" : "turbo", block->bytes.size(),
                  block->bytes.empty() ? 0 : block->bytes[0], checksum_state_name(block->checksum), block->confidence,
                  block->timings.pilot, block->timings.pilot_pulses, block->timings.sync1, block->timings.sync2,
                  block->timings.zero, block->timings.one, block->pause_ms);
      for (const BitRepair& repair : block->repairs) {
        std::printf(" [byte %zu bit %u sure %.2f]", repair.byte, repair.bit, repair.sureness);
      }
      std::printf(" ch %u\n", block->source);
    } else if (!quiet) {
      const auto& stretch = std::get<PulseStretch>(item);
      put_time(stretch.start);
      std::printf(" pulses %zu kept, %.3f s, pause %u ms\n", stretch.pulses.size(),
                  static_cast<double>(stretch.length()) / kTstatesPerSecond, stretch.pause_ms);
    }
  }
  if (!tzx_path.empty() &&
      !write_file(tzx_path, tzx_of(recording->items, tstates_per_sample(recording->sample_rate), !options.blocks.repair))) {
    std::fprintf(stderr, "audio_decode_driver: %s: cannot write\n", tzx_path.c_str());
    return 1;
  }
  if (!tap_path.empty() && !write_file(tap_path, tap)) {
    std::fprintf(stderr, "audio_decode_driver: %s: cannot write\n", tap_path.c_str());
    return 1;
  }
  return 0;
}
