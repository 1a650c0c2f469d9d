#include "audio/csw.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "audio/pulse_train.h"

namespace zx::audio {

namespace {

constexpr std::array<Byte, kCswSignatureSize> kCswSignature{'C', 'o', 'm', 'p', 'r', 'e', 's', 's', 'e', 'd', ' ', 'S',
                                                             'q', 'u', 'a', 'r', 'e', ' ', 'W', 'a', 'v', 'e', 0x1A};
constexpr std::size_t kInflateBlock = 64 * 1024;
constexpr std::uint32_t kLowestRate = 8000;
constexpr std::uint32_t kHighestRate = 192000;
constexpr char kEncoder[] = "zxferry";

// The RLE coding, fed in pieces of any size: a long-pulse escape may be split between
// two pieces.
class RleDecoder {
 public:
  explicit RleDecoder(const CswRun& run) : run_(run) {}
  void feed(ByteSpan bytes) {
    for (Byte byte : bytes) {
      if (escape_ < 0) {
        if (byte != 0) {
          ++pulses_;
          run_(byte);
        } else {
          escape_ = 0;
          long_ = 0;
        }
        continue;
      }
      long_ |= std::uint32_t{byte} << (8 * escape_);
      if (++escape_ == 4) {
        escape_ = -1;
        ++pulses_;
        run_(long_);
      }
    }
  }
  bool inside_escape() const { return escape_ >= 0; }
  std::uint64_t pulses() const { return pulses_; }

 private:
  const CswRun& run_;
  int escape_ = -1;  // bytes of a long pulse's length seen, or -1 outside one
  std::uint32_t long_ = 0;
  std::uint64_t pulses_ = 0;
};

Status<std::string> inflate_into(ByteSpan data, RleDecoder& decoder) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return fail(std::string("zlib cannot start"));
  std::array<Byte, kInflateBlock> out{};
  // zlib counts its input in 32 bits: a longer input is fed in parts.
  std::size_t offset = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0 && offset < data.size()) {
      const std::size_t part = std::min<std::size_t>(data.size() - offset, std::numeric_limits<uInt>::max());
      stream.next_in = const_cast<Bytef*>(data.data() + offset);
      stream.avail_in = static_cast<uInt>(part);
      offset += part;
    }
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = inflate(&stream, Z_NO_FLUSH);
    decoder.feed(ByteSpan(out.data(), out.size() - stream.avail_out));
    if (status == Z_STREAM_END) break;
    if (status == Z_BUF_ERROR && stream.avail_in == 0 && offset >= data.size()) {
      inflateEnd(&stream);
      return fail(std::string("its zlib stream ends early"));
    }
    if (status != Z_OK && status != Z_BUF_ERROR) {
      inflateEnd(&stream);
      return fail(std::string("its zlib stream is damaged"));
    }
  }
  // Format notes: bytes after the end of the zlib stream are not looked at (tolerant on
  // purpose: they carry no pulses).
  inflateEnd(&stream);
  return {};
}

}  // namespace

Result<std::uint64_t, std::string> for_each_csw_pulse(ByteSpan data, CswCompression compression, const CswRun& run) {
  RleDecoder decoder(run);
  if (compression == CswCompression::rle) {
    decoder.feed(data);
  } else if (compression == CswCompression::zrle) {
    ZX_TRY(inflate_into(data, decoder));
  } else {
    return fail("its compression " + std::to_string(static_cast<int>(compression)) + " is not RLE (1) or Z-RLE (2)");
  }
  if (decoder.inside_escape()) return fail(std::string("its data end inside the length of a long pulse"));
  return decoder.pulses();
}

Result<CswInfo, std::string> read_csw(ByteSpan file, PulseSink& sink) {
  if (file.size() < kCswV1HeaderSize || !std::equal(kCswSignature.begin(), kCswSignature.end(), file.begin()))
    return fail(std::string("it is not a CSW file (no \"Compressed Square Wave\" signature)"));
  CswInfo info;
  info.major = file[kCswMajorOffset];
  info.minor = file[kCswMinorOffset];
  std::size_t data_offset = 0;
  Byte compression = 0;
  Byte flags = 0;
  if (info.major == 1) {
    info.sample_rate = get_le16(file, kCswRateOffset);
    compression = file[kCswV1CompressionOffset];
    flags = file[kCswV1FlagsOffset];
    data_offset = kCswV1HeaderSize;
    if (compression != static_cast<Byte>(CswCompression::rle))
      return fail("its compression " + std::to_string(compression) + " is not RLE, the only one of version 1");
  } else if (info.major == 2) {
    if (file.size() < kCswV2HeaderSize) return fail(std::string("its version 2 header is cut"));
    info.sample_rate = get_le32(file, kCswRateOffset);
    info.stored_pulses = get_le32(file, kCswV2PulsesOffset);
    compression = file[kCswV2CompressionOffset];
    flags = file[kCswV2FlagsOffset];
    data_offset = kCswV2HeaderSize + file[kCswV2ExtensionOffset];
    if (data_offset > file.size()) return fail(std::string("its header extension runs past the end"));
  } else {
    return fail("its version " + std::to_string(info.major) + "." + std::to_string(info.minor) + " is not 1 or 2");
  }
  if (info.sample_rate == 0) return fail(std::string("its sample rate is 0"));
  info.compression = static_cast<CswCompression>(compression);
  info.first_high = (flags & 0x01) != 0;

  PulseTrain train(sink);
  bool high = info.first_high;
  std::uint64_t samples = 0;
  std::uint64_t placed = 0;
  auto pulses = for_each_csw_pulse(file.subspan(data_offset), info.compression, [&](std::uint32_t run) {
    samples += run;
    const std::uint64_t end = samples_to_tstates(samples, info.sample_rate);
    train.hold(high, end - placed);
    placed = end;
    high = !high;
  });
  train.flush();
  if (!pulses) return fail(pulses.error());
  info.pulses = *pulses;
  return info;
}

struct CswWriter::Impl {
  CswWriteOptions options;
  SampleClock clock;
  bool run_high = false;
  std::uint64_t run = 0;  // samples of the pulse being built
  bool first = true;
  bool first_high = false;
  std::uint64_t pulses = 0;
  bool too_long = false;
  ByteVector coded;       // RLE bytes not yet compressed
  ByteVector compressed;  // Z-RLE output so far
  z_stream zlib{};
  bool zlib_open = false;
  bool zlib_failed = false;

  explicit Impl(const CswWriteOptions& o) : options(o), clock(o.sample_rate) {}

  bool compressing() const { return options.version == 2 && options.compression == CswCompression::zrle; }

  void end_run() {
    if (run == 0) return;
    if (first) {
      first = false;
      first_high = run_high;
    }
    if (run <= 0xFF) {
      coded.push_back(static_cast<Byte>(run));
    } else if (run <= std::numeric_limits<std::uint32_t>::max()) {
      coded.push_back(0);
      append_le32(coded, static_cast<std::uint32_t>(run));
    } else {
      too_long = true;
    }
    ++pulses;
    run = 0;
    if (compressing() && coded.size() >= kInflateBlock) deflate_coded(Z_NO_FLUSH);
  }

  void deflate_coded(int flush) {
    if (zlib_failed) return;
    if (!zlib_open) {
      if (deflateInit(&zlib, Z_BEST_COMPRESSION) != Z_OK) {
        zlib_failed = true;
        return;
      }
      zlib_open = true;
    }
    zlib.next_in = coded.data();
    zlib.avail_in = static_cast<uInt>(coded.size());
    std::array<Byte, kInflateBlock> out{};
    int status = Z_OK;
    do {
      zlib.next_out = out.data();
      zlib.avail_out = static_cast<uInt>(out.size());
      status = deflate(&zlib, flush);
      if (status == Z_STREAM_ERROR) {
        zlib_failed = true;
        return;
      }
      compressed.insert(compressed.end(), out.data(), out.data() + (out.size() - zlib.avail_out));
    } while (zlib.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    coded.clear();
  }

  ~Impl() {
    if (zlib_open) deflateEnd(&zlib);
  }
};

Result<std::unique_ptr<CswWriter>, std::string> CswWriter::create(const CswWriteOptions& options) {
  if (options.version != 1 && options.version != 2)
    return fail("CSW version " + std::to_string(options.version) + " is not 1 or 2");
  if (options.sample_rate < kLowestRate || options.sample_rate > kHighestRate)
    return fail("the sample rate " + std::to_string(options.sample_rate) + " Hz is outside 8000 to 192000 Hz");
  if (options.version == 1 && options.sample_rate > 0xFFFF)
    return fail("CSW version 1 holds sample rates up to 65535 Hz, not " + std::to_string(options.sample_rate));
  if (options.compression != CswCompression::rle && options.compression != CswCompression::zrle)
    return fail(std::string("the compression is not RLE or Z-RLE"));
  return std::unique_ptr<CswWriter>(new CswWriter(options));
}

CswWriter::CswWriter(const CswWriteOptions& options) : impl_(std::make_unique<Impl>(options)) {}
CswWriter::~CswWriter() = default;

void CswWriter::put(const Pulse& pulse) {
  Impl& w = *impl_;
  const std::uint64_t samples = w.clock.add(pulse.tstates);
  if (samples == 0) return;
  if (w.run > 0 && w.run_high != pulse.high) w.end_run();
  w.run_high = pulse.high;
  w.run += samples;
}

Result<ByteVector, std::string> CswWriter::finish() {
  Impl& w = *impl_;
  w.end_run();
  if (w.too_long) return fail(std::string("a pulse is longer than CSW can hold (2^32 samples)"));
  const bool v2 = w.options.version == 2;
  if (v2 && w.pulses > std::numeric_limits<std::uint32_t>::max())
    return fail(std::string("the tape has more pulses than a CSW header can count"));
  if (w.compressing()) w.deflate_coded(Z_FINISH);
  if (w.zlib_failed) return fail(std::string("zlib failed to compress the pulses"));

  ByteVector file(v2 ? kCswV2HeaderSize : kCswV1HeaderSize, 0);
  std::copy(kCswSignature.begin(), kCswSignature.end(), file.begin());
  file[kCswMajorOffset] = v2 ? 2 : 1;
  file[kCswMinorOffset] = v2 ? 0 : 1;
  const Byte flags = w.first_high ? 0x01 : 0x00;
  if (v2) {
    put_le32(file, kCswRateOffset, w.options.sample_rate);
    put_le32(file, kCswV2PulsesOffset, static_cast<std::uint32_t>(w.pulses));
    file[kCswV2CompressionOffset] = static_cast<Byte>(w.options.compression);
    file[kCswV2FlagsOffset] = flags;
    file[kCswV2ExtensionOffset] = 0;
    std::memcpy(file.data() + kCswV2EncoderOffset, kEncoder, sizeof kEncoder - 1);
  } else {
    put_le16(file, kCswRateOffset, w.options.sample_rate);
    file[kCswV1CompressionOffset] = static_cast<Byte>(CswCompression::rle);
    file[kCswV1FlagsOffset] = flags;
  }
  const ByteVector& data = w.compressing() ? w.compressed : w.coded;
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

}  // namespace zx::audio
