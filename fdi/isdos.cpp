#include "fdi/isdos.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zx::fdi {

using platform::File;

namespace {
// Blocks of 64 KiB: a block and its converted bytes stay in the processor's cache while
// the kernel copies them in and out; blocks of 256 KiB took a third longer on large texts.
constexpr std::size_t kBlockSize = 1 << 16;
}  // namespace

namespace {

// Every line feed dropped, every other byte copied, byte by byte without a branch: each
// byte is written and the cursor moved past it unless it is a line feed. (A search and a
// copy per line cost two calls a line, most of the time on a text of short lines.)
// Returns the end of what was written at out.
Byte* drop_line_feeds_bytewise(const Byte* in, const Byte* end, Byte* out) {
  for (; in < end; ++in) {
    *out = *in;
    out += *in != kDosLineFeed ? 1 : 0;
  }
  return out;
}

#if defined(__x86_64__)
// For each set of line feeds among 8 bytes (bit i: byte i is one), the shuffle that
// gathers the other bytes to the front (0x80 gives a zero byte, past what is kept).
struct KeepTable {
  alignas(16) std::array<std::array<Byte, 8>, 256> order{};
};
constexpr KeepTable make_keep_table() {
  KeepTable table;
  for (unsigned feeds = 0; feeds < 256; ++feeds) {
    std::size_t kept = 0;
    for (unsigned i = 0; i < 8; ++i)
      if ((feeds >> i & 1u) == 0) table.order[feeds][kept++] = static_cast<Byte>(i);
    for (; kept < 8; ++kept) table.order[feeds][kept] = 0x80;
  }
  return table;
}
constexpr KeepTable kKeep = make_keep_table();

// Sixteen bytes at a time: a compare finds the line feeds; sixteen without one are
// stored whole, otherwise each half is gathered by its shuffle and stored, and the
// cursor moves on by the bytes kept. The stores never pass the input's own length:
// out is never further into its buffer than in is into the text.
__attribute__((target("ssse3,popcnt"))) Byte* drop_line_feeds_ssse3(const Byte* in, const Byte* end, Byte* out) {
  const __m128i feed = _mm_set1_epi8(static_cast<char>(kDosLineFeed));
  while (end - in >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const auto feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
    if (feeds == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
      out += 16;
    } else {
      const unsigned low = feeds & 0xFFu, high = feeds >> 8;
      const __m128i low_order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kKeep.order[low].data()));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, low_order));
      out += 8 - __builtin_popcount(low);
      const __m128i high_order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kKeep.order[high].data()));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(_mm_srli_si128(bytes, 8), high_order));
      out += 8 - __builtin_popcount(high);
    }
    in += 16;
  }
  return drop_line_feeds_bytewise(in, end, out);
}
#endif

Byte* drop_line_feeds(const Byte* in, const Byte* end, Byte* out) {
#if defined(__x86_64__)
  static const bool has_ssse3 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
  if (has_ssse3) return drop_line_feeds_ssse3(in, end, out);
#endif
  return drop_line_feeds_bytewise(in, end, out);
}

bool is_space_or_line_feed(Byte b) { return b == ' ' || b == kDosLineFeed; }

}  // namespace

void IsdosEncoder::feed(ByteSpan text, ByteVector& out) {
  const std::size_t base = out.size();
  // At most one byte out per byte in, plus the group of three spaces carried in from
  // the piece before (written at the first byte of this one).
  out.resize(base + text.size() + 1);
  Byte* const first = out.data() + base;
  const Byte* in = text.data();
  const Byte* const end = in + text.size();
  Byte* at = first;
  if (variant_ == IsdosVariant::plain) {
    at = drop_line_feeds(in, end, at);
    out.resize(base + static_cast<std::size_t>(at - first));
    return;
  }
  int pending = pending_spaces_;
  while (in < end) {
    if (pending == 0) {
      // The common case: a run of bytes that are neither spaces nor line feeds, copied
      // as they are up to the next one that is.
      const Byte* stop = in;
      while (stop < end && !is_space_or_line_feed(*stop)) ++stop;
      const std::size_t run = static_cast<std::size_t>(stop - in);
      std::memcpy(at, in, run);
      at += run;
      in = stop;
      if (in == end) break;
    }
    const Byte b = *in++;
    if (pending == 3) {
      *at++ = kIsdosThreeSpaces;
      pending = 0;
    }
    if (b == kDosLineFeed) continue;
    if (b == ' ') {
      ++pending;
      continue;
    }
    if (pending == 2) *at++ = kIsdosTwoSpaces;
    if (pending == 1) *at++ = ' ';
    pending = 0;
    *at++ = b;
  }
  pending_spaces_ = pending;
  out.resize(base + static_cast<std::size_t>(at - first));
}

void IsdosEncoder::finish(ByteVector& out) { out.push_back(kIsdosEndOfText); }

ByteVector txt_to_isdos(ByteSpan text, IsdosVariant variant) {
  IsdosEncoder encoder(variant);
  ByteVector out;
  out.reserve(text.size() + 1);
  encoder.feed(text, out);
  encoder.finish(out);
  return out;
}

Result<std::uint64_t, ConvertError> txt_to_isdos(File& in, File& out, IsdosVariant variant) {
  auto read_error = [](const platform::IoError& io) { return fail(ConvertError{ConvertError::Kind::read_failed, io}); };
  auto write_error = [](const platform::IoError& io) {
    return fail(ConvertError{ConvertError::Kind::write_failed, io});
  };
  if (auto at = in.seek(0); !at) return read_error(at.error());
  if (auto at = out.seek(0); !at) return write_error(at.error());
  IsdosEncoder encoder(variant);
  ByteVector block(kBlockSize);
  ByteVector converted;
  converted.reserve(kBlockSize + 1);
  std::uint64_t written = 0;
  for (;;) {
    // A whole block is read before its converted bytes are written, and the bytes
    // written so far are never more than the bytes read so far (the end byte comes
    // after the last read), so writing in place never reaches unread bytes.
    auto got = in.read_some(block);
    if (!got) return read_error(got.error());
    converted.clear();
    if (*got == 0) {
      encoder.finish(converted);
    } else {
      encoder.feed(ByteSpan(block).first(*got), converted);
    }
    if (auto put = out.write_all(converted); !put) return write_error(put.error());
    written += converted.size();
    if (*got == 0) break;
  }
  if (auto cut = out.set_size(written); !cut) return write_error(cut.error());
  return written;
}

Result<ByteVector, ConvertError> txt_to_isdos(File& in, IsdosVariant variant, std::size_t limit) {
  if (auto at = in.seek(0); !at) return fail(ConvertError{ConvertError::Kind::read_failed, at.error()});
  IsdosEncoder encoder(variant);
  ByteVector block(kBlockSize);
  ByteVector converted;
  for (;;) {
    auto got = in.read_some(block);
    if (!got) return fail(ConvertError{ConvertError::Kind::read_failed, got.error()});
    if (*got == 0) break;
    encoder.feed(ByteSpan(block).first(*got), converted);
    if (converted.size() > limit) return fail(ConvertError{ConvertError::Kind::too_long, {}});
  }
  encoder.finish(converted);
  if (converted.size() > limit) return fail(ConvertError{ConvertError::Kind::too_long, {}});
  return converted;
}

}  // namespace zx::fdi
