// Reading a sound file back in tests, through libsndfile: its samples as 16-bit values
// and the runs of one sign in them (the pulses a square wave holds).
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

namespace zx::audio::testing {

struct Sound {
  int rate = 0;
  int bits = 0;
  std::vector<short> samples;  // the first channel
};

inline Sound read_sound(const std::string& path) {
  Sound sound;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return sound;
  sound.rate = info.samplerate;
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  sound.bits = subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_S8 ? 8 : 16;
  const auto channels = static_cast<std::size_t>(info.channels);
  std::vector<short> block(4096 * channels);
  sound.samples.reserve(static_cast<std::size_t>(info.frames));
  sf_count_t got = 0;
  while ((got = sf_readf_short(file, block.data(), 4096)) > 0)
    for (sf_count_t i = 0; i < got; ++i) sound.samples.push_back(block[static_cast<std::size_t>(i) * channels]);
  sf_close(file);
  return sound;
}

struct SoundRun {
  bool high = false;
  std::size_t length = 0;
};

// Runs of samples on one side of zero (a sample of 0 counts as low).
inline std::vector<SoundRun> runs_of_sound(const std::vector<short>& samples) {
  std::vector<SoundRun> runs;
  for (short s : samples) {
    const bool high = s > 0;
    if (!runs.empty() && runs.back().high == high)
      ++runs.back().length;
    else
      runs.push_back({high, 1});
  }
  return runs;
}

}  // namespace zx::audio::testing
