#include "audio/sound_reader.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace zx::audio {

// The library's handle, and for a recording in memory or read from a descriptor, the
// cursor its callbacks move.
struct SoundReader::State {
  SNDFILE* file = nullptr;
  SF_INFO info{};
  ByteSpan memory;
  int fd = -1;
  sf_count_t size = 0;  // of the descriptor's file
  sf_count_t position = 0;
  bool read_error = false;  // a read of the descriptor failed: the recording is not whole
  std::vector<short> shorts;  // 16-bit samples as read, before they become floats
  ~State() {
    if (file != nullptr) sf_close(file);
  }
};

namespace {

using State = SoundReader::State;

sf_count_t memory_length(void* user) { return static_cast<sf_count_t>(static_cast<State*>(user)->memory.size()); }

sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
  auto* state = static_cast<State*>(user);
  auto size = static_cast<sf_count_t>(state->memory.size());
  sf_count_t target = offset;
  if (whence == SEEK_CUR) target = state->position + offset;
  if (whence == SEEK_END) target = size + offset;
  state->position = std::clamp<sf_count_t>(target, 0, size);
  return state->position;
}

sf_count_t memory_read(void* out, sf_count_t count, void* user) {
  auto* state = static_cast<State*>(user);
  auto size = static_cast<sf_count_t>(state->memory.size());
  sf_count_t take = std::clamp<sf_count_t>(size - state->position, 0, std::max<sf_count_t>(count, 0));
  if (take > 0) std::memcpy(out, state->memory.data() + state->position, static_cast<std::size_t>(take));
  state->position += take;
  return take;
}

sf_count_t memory_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t memory_tell(void* user) { return static_cast<State*>(user)->position; }

// A descriptor's file through the same kind of callbacks: read at the callbacks' own
// position (pread), so that the library never closes the descriptor nor moves its offset.
sf_count_t descriptor_length(void* user) { return static_cast<State*>(user)->size; }

sf_count_t descriptor_seek(sf_count_t offset, int whence, void* user) {
  auto* state = static_cast<State*>(user);
  sf_count_t target = offset;
  if (whence == SEEK_CUR) target = state->position + offset;
  if (whence == SEEK_END) target = state->size + offset;
  state->position = std::clamp<sf_count_t>(target, 0, state->size);
  return state->position;
}

sf_count_t descriptor_read(void* out, sf_count_t count, void* user) {
  auto* state = static_cast<State*>(user);
  sf_count_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(state->fd, static_cast<char*>(out) + done, static_cast<std::size_t>(count - done),
                              static_cast<off_t>(state->position));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) state->read_error = true;  // the library sees a short read; read() fails
    if (n <= 0) break;
    done += n;
    state->position += n;
  }
  return done;
}

Result<std::unique_ptr<State>, SoundError> check(std::unique_ptr<State> state) {
  if (state->file == nullptr) return fail(SoundError::cannot_open);
  const SF_INFO& info = state->info;
  if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < kMinSampleRate ||
      info.samplerate > kMaxSampleRate) {
    return fail(SoundError::unsupported);
  }
  return state;
}

// libsndfile writes the reason a file did not open into one buffer shared by the whole
// process: opens from several threads at once (info and convert read inputs on several)
// take turns.
std::mutex& open_turns() {
  static std::mutex turns;
  return turns;
}

}  // namespace

const char* sound_error_text(SoundError error) {
  switch (error) {
    case SoundError::cannot_open: return "not a sound file that can be read";
    case SoundError::unsupported: return "only mono or stereo sound at 8 000 to 192 000 Hz is read";
    case SoundError::read_failed: return "the sound could not be read to its end";
  }
  return "sound error";
}

SoundReader::SoundReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
SoundReader::SoundReader(SoundReader&&) noexcept = default;
SoundReader& SoundReader::operator=(SoundReader&&) noexcept = default;
SoundReader::~SoundReader() = default;

Result<SoundReader, SoundError> SoundReader::open_file(const std::string& path) {
  auto state = std::make_unique<State>();
  std::lock_guard<std::mutex> turn(open_turns());
  state->file = sf_open(path.c_str(), SFM_READ, &state->info);
  auto checked = check(std::move(state));
  if (!checked) return fail(checked.error());
  return SoundReader(std::move(*checked));
}

Result<SoundReader, SoundError> SoundReader::open_memory(ByteSpan bytes) {
  static SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
  auto state = std::make_unique<State>();
  state->memory = bytes;
  std::lock_guard<std::mutex> turn(open_turns());
  state->file = sf_open_virtual(&io, SFM_READ, &state->info, state.get());
  auto checked = check(std::move(state));
  if (!checked) return fail(checked.error());
  return SoundReader(std::move(*checked));
}

Result<SoundReader, SoundError> SoundReader::open_descriptor(int fd) {
  static SF_VIRTUAL_IO io{descriptor_length, descriptor_seek, descriptor_read, memory_write, memory_tell};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(SoundError::cannot_open);
  auto state = std::make_unique<State>();
  state->fd = fd;
  state->size = static_cast<sf_count_t>(st.st_size);
  std::lock_guard<std::mutex> turn(open_turns());
  state->file = sf_open_virtual(&io, SFM_READ, &state->info, state.get());
  auto checked = check(std::move(state));
  if (!checked) return fail(checked.error());
  return SoundReader(std::move(*checked));
}

int SoundReader::sample_rate() const { return state_->info.samplerate; }
int SoundReader::channels() const { return state_->info.channels; }

std::uint64_t SoundReader::frames() const {
  return state_->info.frames > 0 ? static_cast<std::uint64_t>(state_->info.frames) : 0;
}

std::string SoundReader::format_extension() const {
  SF_FORMAT_INFO format{};
  format.format = state_->info.format & SF_FORMAT_TYPEMASK;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &format, sizeof format) != 0 || format.extension == nullptr) return "";
  return format.extension;
}

bool SoundReader::has_signature() const {
  switch (state_->info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_CAF:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG: return true;
    default: return false;
  }
}

Result<std::size_t, SoundError> SoundReader::read(std::vector<float>& interleaved, std::size_t frames) {
  auto channels = static_cast<std::size_t>(state_->info.channels);
  interleaved.resize(frames * channels);
  sf_count_t got = 0;
  if ((state_->info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
    // 16-bit samples, the usual kind, are read as they are and scaled here, in a loop
    // the compiler makes wide: the same floats as the library's own conversion gives
    // (each sample times 2^-15, which is exact), in a fraction of its time.
    state_->shorts.resize(frames * channels);
    got = sf_readf_short(state_->file, state_->shorts.data(), static_cast<sf_count_t>(frames));
    constexpr float kScale = 1.0f / 32768.0f;
    const std::size_t samples = got > 0 ? static_cast<std::size_t>(got) * channels : 0;
    for (std::size_t i = 0; i < samples; ++i) interleaved[i] = static_cast<float>(state_->shorts[i]) * kScale;
  } else {
    got = sf_readf_float(state_->file, interleaved.data(), static_cast<sf_count_t>(frames));
  }
  if (got < 0 || (got == 0 && sf_error(state_->file) != SF_ERR_NO_ERROR) || state_->read_error)
    return fail(SoundError::read_failed);
  interleaved.resize(static_cast<std::size_t>(got) * channels);
  return static_cast<std::size_t>(got);
}

}  // namespace zx::audio
