#include "audio/wav_writer.h"

#include <sndfile.h>

#include <cmath>
#include <vector>

#include "audio/pulse_train.h"

namespace zx::audio {

namespace {

constexpr std::uint32_t kLowestRate = 8000;
constexpr std::uint32_t kHighestRate = 192000;
constexpr std::size_t kBlockSamples = 32 * 1024;
// libsndfile's header of a mono PCM WAV file: RIFF, fmt and data chunk headers.
constexpr std::uint64_t kWavHeaderBytes = 44;

SF_INFO info_of(const WavOptions& options) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(options.sample_rate);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | (options.bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
  return info;
}

}  // namespace

Status<std::string> check_wav_options(const WavOptions& options) {
  if (options.sample_rate < kLowestRate || options.sample_rate > kHighestRate)
    return fail("the sample rate " + std::to_string(options.sample_rate) + " Hz is outside 8000 to 192000 Hz");
  if (options.bits != 8 && options.bits != 16)
    return fail("samples of " + std::to_string(options.bits) + " bits are not 8 or 16 bits");
  if (!(options.level > 0.0 && options.level <= 1.0))
    return fail(std::string("the level is not above 0 and at most 1 of full scale"));
  return {};
}

int wav_sample_value(const WavOptions& options, bool high) {
  if (options.bits == 8) {
    const int amplitude = static_cast<int>(std::lround(options.level * 127.0));
    return 128 + (high ? amplitude : -amplitude);
  }
  const int amplitude = static_cast<int>(std::lround(options.level * 32767.0));
  return high ? amplitude : -amplitude;
}

struct WavWriter::Impl {
  SNDFILE* file = nullptr;
  WavOptions options;
  SampleClock clock{44100};
  short high = 0;  // the values handed to libsndfile, which scales them to 8 bits itself
  short low = 0;
  std::vector<short> block;
  std::uint64_t written = 0;
  std::uint64_t max_samples = 0;  // what fits in max_bytes after the header
  std::string error;

  void write_block() {
    if (block.empty()) return;
    if (error.empty() && written + block.size() > max_samples)
      error = "the sound is longer than a WAV file may be: more than " + std::to_string(options.max_bytes) +
              " bytes (a WAV file's sizes are 32-bit)";
    if (error.empty()) {
      const auto count = static_cast<sf_count_t>(block.size());
      if (sf_write_short(file, block.data(), count) != count) error = std::string("cannot write: ") + sf_strerror(file);
      else written += block.size();
    }
    block.clear();
  }
};

WavWriter::WavWriter() : impl_(std::make_unique<Impl>()) {}

Result<std::unique_ptr<WavWriter>, std::string> WavWriter::open(const std::string& path, const WavOptions& options) {
  ZX_TRY(check_wav_options(options));
  SF_INFO info = info_of(options);
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return fail(std::string("cannot create it: ") + sf_strerror(nullptr));
  return start(file, options);
}

Result<std::unique_ptr<WavWriter>, std::string> WavWriter::open(int fd, const WavOptions& options) {
  ZX_TRY(check_wav_options(options));
  SF_INFO info = info_of(options);
  SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) return fail(std::string("cannot write it: ") + sf_strerror(nullptr));
  return start(file, options);
}

std::unique_ptr<WavWriter> WavWriter::start(void* sound_file, const WavOptions& options) {
  auto* file = static_cast<SNDFILE*>(sound_file);
  std::unique_ptr<WavWriter> writer(new WavWriter());
  Impl& w = *writer->impl_;
  w.file = file;
  w.options = options;
  w.clock = SampleClock(options.sample_rate);
  const std::uint64_t bytes_per_sample = options.bits / 8;
  w.max_samples = options.max_bytes > kWavHeaderBytes ? (options.max_bytes - kWavHeaderBytes) / bytes_per_sample : 0;
  if (options.bits == 8) {
    // libsndfile keeps the top 8 bits of a 16-bit value: hand it the 8-bit step shifted up.
    w.high = static_cast<short>((wav_sample_value(options, true) - 128) * 256);
    w.low = static_cast<short>((wav_sample_value(options, false) - 128) * 256);
  } else {
    w.high = static_cast<short>(wav_sample_value(options, true));
    w.low = static_cast<short>(wav_sample_value(options, false));
  }
  w.block.reserve(kBlockSamples);
  return writer;
}

WavWriter::~WavWriter() { (void)finish(); }

void WavWriter::put(const Pulse& pulse) {
  Impl& w = *impl_;
  if (w.file == nullptr || !w.error.empty()) return;
  std::uint64_t count = w.clock.add(pulse.tstates);
  const short value = pulse.high ? w.high : w.low;
  while (count > 0) {
    const std::size_t room = kBlockSamples - w.block.size();
    const std::size_t part = count < room ? static_cast<std::size_t>(count) : room;
    w.block.insert(w.block.end(), part, value);
    count -= part;
    if (w.block.size() == kBlockSamples) w.write_block();
  }
}

Status<std::string> WavWriter::finish() {
  Impl& w = *impl_;
  if (w.file == nullptr) {
    if (!w.error.empty()) return fail(w.error);
    return {};
  }
  w.write_block();
  if (sf_close(w.file) != 0 && w.error.empty()) w.error = "cannot close it";
  w.file = nullptr;
  if (!w.error.empty()) return fail(w.error);
  return {};
}

std::uint64_t WavWriter::samples_written() const { return impl_->written; }

}  // namespace zx::audio
