// Reading sound files through libsndfile, and whole recordings decoded from them.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "audio/decoder.h"
#include "audio/tests/tape_sound.h"

namespace zx::audio {
namespace {

using namespace testing;

std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "sound_reader_" + std::to_string(::getpid()) + "_" + name;
}

// Writes interleaved samples in a format libsndfile writes; false when it cannot.
bool write_sound(const std::string& path, int format, int rate, int channels, const std::vector<float>& interleaved) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
  bool ok = sf_writef_float(file, interleaved.data(), frames) == frames;
  return sf_close(file) == 0 && ok;
}

std::vector<ByteVector> fixture_blocks() {
  return {block_bytes(0x00, random_bytes(17, 11)), block_bytes(0xFF, random_bytes(300, 12))};
}

std::vector<float> fixture_sound(int rate) {
  std::vector<Pulse> pulses;
  for (const ByteVector& block : fixture_blocks()) append_block(pulses, block, 300);
  return render(pulses, rate);
}

struct FormatCase {
  const char* name;
  int format;
  const char* extension;
};

const FormatCase kFormatCases[] = {
    {"wav_unsigned_8_bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, ".wav"},
    {"wav_16_bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav"},
    {"wav_24_bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, ".wav"},
    {"wav_32_bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, ".wav"},
    {"wav_float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, ".wav"},
    {"wav_double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, ".wav"},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ".flac"},
    {"ogg_vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, ".ogg"},
    {"ogg_opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, ".opus"},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, ".mp3"},
};

class SoundFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SoundFormat, ARecordingInThisFormatDecodesToItsBlocks) {
  const FormatCase& c = GetParam();
  std::string path = temp_path(std::string(c.name) + c.extension);
  // Opus runs at 48 kHz only.
  int rate = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? 48000 : 44100;
  ASSERT_TRUE(write_sound(path, c.format, rate, 1, fixture_sound(rate)));
  auto reader = SoundReader::open_file(path);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->sample_rate(), rate);
  EXPECT_EQ(reader->channels(), 1);
  auto recording = decode_sound(*reader);
  std::remove(path.c_str());
  ASSERT_TRUE(recording);
  EXPECT_EQ(data_of(recording->items), fixture_blocks());
  // Lossy codecs pad the end a little.
  EXPECT_NEAR(recording->seconds(), static_cast<double>(fixture_sound(rate).size()) / rate, 0.1);
}

INSTANTIATE_TEST_SUITE_P(SoundReader, SoundFormat, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Stereo: one channel dead, or the two channels apart in time (an azimuth error that
// cancels the signal when the channels are mixed): every block is still read.
struct StereoCase {
  const char* name;
  bool left_dead;
  std::size_t right_delay;  // samples
  bool right_inverted;
};

const StereoCase kStereoCases[] = {
    {"the_left_channel_silent", true, 0, false},
    {"the_channels_a_quarter_millisecond_apart_and_opposed", false, 11, true},
};

class Stereo : public ::testing::TestWithParam<StereoCase> {};

TEST_P(Stereo, EveryBlockIsReadFromAChannelThatHasIt) {
  const StereoCase& c = GetParam();
  std::vector<float> mono = fixture_sound(44100);
  std::vector<float> both(mono.size() * 2, 0.0f);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    both[2 * i] = c.left_dead ? 0.0f : mono[i];
    float right = i >= c.right_delay ? mono[i - c.right_delay] : 0.0f;
    both[2 * i + 1] = c.right_inverted ? -right : right;
  }
  std::string path = temp_path(std::string(c.name) + ".wav");
  ASSERT_TRUE(write_sound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, both));
  auto reader = SoundReader::open_file(path);
  ASSERT_TRUE(reader);
  auto recording = decode_sound(*reader);
  std::remove(path.c_str());
  ASSERT_TRUE(recording);
  EXPECT_EQ(data_of(recording->items), fixture_blocks());
}

INSTANTIATE_TEST_SUITE_P(SoundReader, Stereo, ::testing::ValuesIn(kStereoCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoundReader, ARecordingInMemoryReadsAsAFileDoes) {
  std::string path = temp_path("memory.wav");
  ASSERT_TRUE(write_sound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, fixture_sound(22050)));
  std::ifstream in(path, std::ios::binary);
  ByteVector bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  auto reader = SoundReader::open_memory(bytes);
  ASSERT_TRUE(reader);
  auto recording = decode_sound(*reader);
  ASSERT_TRUE(recording);
  EXPECT_EQ(data_of(recording->items), fixture_blocks());
}

TEST(SoundReader, WhatCannotBeDecodedIsRefusedWithItsReason) {
  std::string three = temp_path("three.wav");
  ASSERT_TRUE(write_sound(three, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 3, std::vector<float>(300, 0.0f)));
  std::string slow = temp_path("slow.wav");
  ASSERT_TRUE(write_sound(slow, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4000, 1, std::vector<float>(300, 0.0f)));
  auto three_channels = SoundReader::open_file(three);
  auto too_slow = SoundReader::open_file(slow);
  std::remove(three.c_str());
  std::remove(slow.c_str());
  ASSERT_FALSE(three_channels);
  EXPECT_EQ(three_channels.error(), SoundError::unsupported);
  ASSERT_FALSE(too_slow);
  EXPECT_EQ(too_slow.error(), SoundError::unsupported);

  ByteVector not_sound(1000, 0x5A);
  auto garbage = SoundReader::open_memory(not_sound);
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error(), SoundError::cannot_open);
  auto missing = SoundReader::open_file(temp_path("no-such-file.wav"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), SoundError::cannot_open);
}

}  // namespace
}  // namespace zx::audio
