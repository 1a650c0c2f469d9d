// CSW (compressed square wave) files: a tape signal as the lengths of its pulses in
// samples, run-length coded (RLE), and in version 2 optionally compressed with zlib on
// top (Z-RLE).
//
// Version 1.01 header (0x20 bytes):
//   0x00  signature   22 bytes  "Compressed Square Wave"
//   0x16  mark        8 bits    0x1A
//   0x17  major       8 bits    1
//   0x18  minor       8 bits    1 (1.00 files hold 0)
//   0x19  rate        16 bits   samples per second
//   0x1B  compression 8 bits    1: RLE (the only one of version 1)
//   0x1C  flags       8 bits    bit 0: the first pulse is high
//   0x1D  reserved    3 bytes
// Version 2 header (0x34 bytes, then HDR bytes of extension):
//   0x00..0x16 as above, 0x17 major 2, 0x18 minor 0
//   0x19  rate        32 bits
//   0x1D  pulses      32 bits   after decompression
//   0x21  compression 8 bits    1: RLE, 2: Z-RLE
//   0x22  flags       8 bits    bit 0: the first pulse is high
//   0x23  HDR         8 bits    bytes of header extension after 0x34
//   0x24  encoder     16 bytes  the writing application's name, padded with 0
// RLE data: each pulse is one byte 1..255, its length in samples; a longer pulse is a 0
// byte and its length in 32 bits. Each pulse has the level opposite to the one before.
//
// Reading streams: Z-RLE data are inflated a block at a time and the pulses go to the
// sink as they are found, so a file's decompressed size never sets the memory used.
// Writing keeps the coded (and compressed) data in memory until finish().
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <memory>

#include "audio/pulses.h"
#include "common/bytes.h"
#include "common/result.h"

namespace zx::audio {

constexpr std::size_t kCswSignatureSize = 23;  // the text and its 0x1A mark
constexpr std::size_t kCswV1HeaderSize = 0x20;
constexpr std::size_t kCswV2HeaderSize = 0x34;
constexpr std::size_t kCswMajorOffset = 0x17;
constexpr std::size_t kCswMinorOffset = 0x18;
constexpr std::size_t kCswRateOffset = 0x19;
constexpr std::size_t kCswV1CompressionOffset = 0x1B;
constexpr std::size_t kCswV1FlagsOffset = 0x1C;
constexpr std::size_t kCswV2PulsesOffset = 0x1D;
constexpr std::size_t kCswV2CompressionOffset = 0x21;
constexpr std::size_t kCswV2FlagsOffset = 0x22;
constexpr std::size_t kCswV2ExtensionOffset = 0x23;
constexpr std::size_t kCswV2EncoderOffset = 0x24;
constexpr std::size_t kCswEncoderSize = 16;

enum class CswCompression : Byte { rle = 1, zrle = 2 };

// The pulse lengths in samples of CSW data, in order, to run (a length of 0, which a
// long-pulse escape can hold, is passed on as it is). The count of pulses, or why the
// data cannot be read: a compression this reader does not know, a cut long pulse,
// a damaged or cut zlib stream.
using CswRun = std::function<void(std::uint32_t samples)>;
Result<std::uint64_t, std::string> for_each_csw_pulse(ByteSpan data, CswCompression compression, const CswRun& run);

struct CswInfo {
  Byte major = 0;
  Byte minor = 0;
  std::uint32_t sample_rate = 0;
  CswCompression compression = CswCompression::rle;
  bool first_high = false;
  std::uint64_t pulses = 0;                    // found in the data
  std::optional<std::uint32_t> stored_pulses;  // the version 2 header's count
};

// Reads a whole CSW file of version 1 or 2 into sink, its pulses converted to T-states
// by the running total of samples. The header's pulse count is reported, not enforced
// (a writer that got it wrong loses no pulse here).
Result<CswInfo, std::string> read_csw(ByteSpan file, PulseSink& sink);

struct CswWriteOptions {
  int version = 2;                    // 1 (always RLE, rate below 65536) or 2
  std::uint32_t sample_rate = 44100;  // 8 000 to 192 000
  CswCompression compression = CswCompression::zrle;  // version 2 only
};

// A pulse sink that writes a CSW file: the pulses are placed on samples by the running
// total of T-states (audio/pulse_train.h), so a pulse shorter than a sample may vanish
// into its neighbours but the signal never drifts. A stop mark is not kept (CSW has
// none); its gap of low signal is.
class CswWriter : public PulseSink {
 public:
  // Refuses options out of range.
  static Result<std::unique_ptr<CswWriter>, std::string> create(const CswWriteOptions& options);
  ~CswWriter() override;
  void put(const Pulse& pulse) override;
  // The whole file. Fails when a pulse is longer than 32 bits of samples or zlib fails.
  Result<ByteVector, std::string> finish();

 private:
  explicit CswWriter(const CswWriteOptions& options);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zx::audio
