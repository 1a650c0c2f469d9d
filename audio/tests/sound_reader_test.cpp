// Reading sound files through libsndfile, and whole recordings decoded from them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <random>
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
  bool signature;  // the format begins with a signature of its own
};

const FormatCase kFormatCases[] = {
    {"wav_unsigned_8_bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, ".wav", true},
    {"wav_16_bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav", true},
    {"wav_24_bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, ".wav", true},
    {"wav_32_bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, ".wav", true},
    {"wav_float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, ".wav", true},
    {"wav_double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, ".wav", true},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ".flac", true},
    {"ogg_vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, ".ogg", true},
    {"ogg_opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, ".opus", true},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, ".mp3", false},
};

// The descriptor is open: nothing closed it behind its owner's back.
bool still_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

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
  EXPECT_EQ(reader->has_signature(), c.signature);
  auto recording = decode_sound(*reader);
  // The same read from a descriptor, which stays its owner's.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    auto from_fd = SoundReader::open_descriptor(fd);
    ASSERT_TRUE(from_fd);
    auto again = decode_sound(*from_fd);
    ASSERT_TRUE(again);
    EXPECT_EQ(data_of(again->items), fixture_blocks());
    EXPECT_EQ(again->frames, recording ? recording->frames : 0);
  }
  EXPECT_TRUE(still_open(fd));
  ::close(fd);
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
  // From a descriptor too, and the descriptor stays open for its owner to close (the
  // library's own descriptor opening closes it on a failure, whatever it is told).
  const std::string odd = temp_path("odd.bin");
  {
    std::ofstream out(odd, std::ios::binary);
    out.write(reinterpret_cast<const char*>(not_sound.data()), static_cast<std::streamsize>(not_sound.size()));
  }
  const int fd = ::open(odd.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto from_fd = SoundReader::open_descriptor(fd);
  ASSERT_FALSE(from_fd);
  EXPECT_EQ(from_fd.error(), SoundError::cannot_open);
  EXPECT_TRUE(still_open(fd));
  ::close(fd);
  std::remove(odd.c_str());
  auto missing = SoundReader::open_file(temp_path("no-such-file.wav"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), SoundError::cannot_open);
}

// Decoding streams: a mono recording's items reach the sink while the recording is
// still being read, each as soon as the next one begins, so that a long recording is
// never held. Three blocks, then a minute of silence: the first two are handed on long
// before the reader reaches the end.
TEST(StreamingDecode, ItemsReachTheSinkWhileTheRecordingIsStillBeingRead) {
  constexpr int kRate = 22050;
  std::vector<Pulse> pulses;
  for (const ByteVector& block : fixture_blocks()) append_block(pulses, block, 1000);
  append_block(pulses, block_bytes(0x00, random_bytes(17, 13)), 0);
  std::vector<float> samples = render(pulses, kRate);
  samples.resize(samples.size() + 60 * kRate, 0.0f);
  const std::string path = temp_path("long.wav");
  ASSERT_TRUE(write_sound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1, samples));
  auto reader = SoundReader::open_file(path);
  std::remove(path.c_str());
  ASSERT_TRUE(reader);

  // Notes how far the reader had come when each item arrived.
  struct Noting final : TapeItemSink {
    void put(TapeItem item) override {
      read_when_put.push_back(frames_read);
      items.push_back(std::move(item));
    }
    std::uint64_t frames_read = 0;
    std::vector<std::uint64_t> read_when_put;
    std::vector<TapeItem> items;
  } sink;
  DecodeOptions options;
  options.progress = [&](std::uint64_t frames) { sink.frames_read = frames; };
  auto shape = decode_sound_into(*reader, sink, options);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->frames, samples.size());
  const std::vector<ByteVector> blocks = data_of(sink.items);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1], fixture_blocks()[1]);
  // The first two blocks, and whatever came before them.
  std::size_t seen = 0;
  for (std::size_t i = 0; i < sink.items.size() && seen < 2; ++i) {
    if (std::holds_alternative<DataBlock>(sink.items[i])) ++seen;
    EXPECT_LT(sink.read_when_put[i], shape->frames / 4) << "item " << i + 1 << " was held until "
                                                        << sink.read_when_put[i] << " of " << shape->frames << " frames";
  }
}

// A stereo recording's items wait for the merge of its channels, each stretch's pulses set
// aside meanwhile: they come back exactly. With both channels alike, the merged tape is
// the one channel's, stretch for stretch.
TEST(StreamingDecode, AStereoRecordingsStretchesComeBackExactly) {
  constexpr int kRate = 44100;
  std::vector<Pulse> pulses;
  append_block(pulses, fixture_blocks()[0], 200);
  std::mt19937 random(5);
  for (int i = 0; i < 3000; ++i) {  // a stretch of uneven pulses, no block in it
    pulses.push_back(Pulse{static_cast<std::uint32_t>(300 + random() % 5000), !pulses.back().high});
  }
  append_block(pulses, fixture_blocks()[1], 200);
  const std::vector<float> mono = render(pulses, kRate);
  std::vector<float> both(mono.size() * 2);
  for (std::size_t i = 0; i < mono.size(); ++i) both[2 * i] = both[2 * i + 1] = mono[i];
  const std::string mono_path = temp_path("alike_mono.wav"), stereo_path = temp_path("alike_stereo.wav");
  ASSERT_TRUE(write_sound(mono_path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1, mono));
  ASSERT_TRUE(write_sound(stereo_path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, both));
  auto mono_reader = SoundReader::open_file(mono_path);
  auto stereo_reader = SoundReader::open_file(stereo_path);
  std::remove(mono_path.c_str());
  std::remove(stereo_path.c_str());
  ASSERT_TRUE(mono_reader);
  ASSERT_TRUE(stereo_reader);
  auto one = decode_sound(*mono_reader);
  auto two = decode_sound(*stereo_reader);
  ASSERT_TRUE(one);
  ASSERT_TRUE(two);
  std::size_t stretch_pulses = 0;
  for (const TapeItem& item : two->items)
    if (const auto* stretch = std::get_if<PulseStretch>(&item)) stretch_pulses += stretch->pulses.size();
  EXPECT_GT(stretch_pulses, 1000u);
  EXPECT_EQ(data_of(two->items), fixture_blocks());
  EXPECT_EQ(tzx_of(two->items, 79), tzx_of(one->items, 79));
}

}  // namespace
}  // namespace zx::audio
