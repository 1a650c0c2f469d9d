#include "audio/sound_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace zx::audio {

// The library's handle, and for a recording in memory, the cursor its callbacks move.
struct SoundReader::State {
  SNDFILE* file = nullptr;
  SF_INFO info{};
  ByteSpan memory;
  sf_count_t position = 0;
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

Result<std::unique_ptr<State>, SoundError> check(std::unique_ptr<State> state) {
  if (state->file == nullptr) return fail(SoundError::cannot_open);
  const SF_INFO& info = state->info;
  if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < kMinSampleRate ||
      info.samplerate > kMaxSampleRate) {
    return fail(SoundError::unsupported);
  }
  return state;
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
  state->file = sf_open(path.c_str(), SFM_READ, &state->info);
  auto checked = check(std::move(state));
  if (!checked) return fail(checked.error());
  return SoundReader(std::move(*checked));
}

Result<SoundReader, SoundError> SoundReader::open_memory(ByteSpan bytes) {
  static SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
  auto state = std::make_unique<State>();
  state->memory = bytes;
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

Result<std::size_t, SoundError> SoundReader::read(std::vector<float>& interleaved, std::size_t frames) {
  auto channels = static_cast<std::size_t>(state_->info.channels);
  interleaved.resize(frames * channels);
  sf_count_t got = sf_readf_float(state_->file, interleaved.data(), static_cast<sf_count_t>(frames));
  if (got < 0 || (got == 0 && sf_error(state_->file) != SF_ERR_NO_ERROR)) return fail(SoundError::read_failed);
  interleaved.resize(static_cast<std::size_t>(got) * channels);
  return static_cast<std::size_t>(got);
}

}  // namespace zx::audio
