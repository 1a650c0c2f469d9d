#include "fdi/isdos.h"

#include <cstring>

namespace zx::fdi {

using platform::File;

namespace {
// Blocks of 64 KiB: a block and its converted bytes stay in the processor's cache while
// the kernel copies them in and out; blocks of 256 KiB took a third longer on large texts.
constexpr std::size_t kBlockSize = 1 << 16;
}  // namespace

namespace {

// Every line feed dropped, every other byte copied, a stretch of 64 bytes at a time: a
// stretch without a line feed (counted by a loop the compiler vectorizes) moves with
// one memcpy; one with line feeds is copied byte by byte without a branch, each byte
// written and the cursor moved past it unless it is a line feed. Lines of a dozen bytes
// then cost little more than long ones (a search and a copy per line cost a call each).
// The cursor may write one byte where the next byte goes: out has room for every byte
// of the input. Returns the end of what was written at out.
Byte* drop_line_feeds(const Byte* in, const Byte* end, Byte* out) {
  constexpr std::size_t kStretch = 64;
  while (static_cast<std::size_t>(end - in) >= kStretch) {
    unsigned feeds = 0;
    for (std::size_t i = 0; i < kStretch; ++i) feeds += in[i] == kDosLineFeed ? 1u : 0u;
    if (feeds == 0) {
      std::memcpy(out, in, kStretch);
      out += kStretch;
    } else {
      for (std::size_t i = 0; i < kStretch; ++i) {
        *out = in[i];
        out += in[i] != kDosLineFeed ? 1 : 0;
      }
    }
    in += kStretch;
  }
  for (; in < end; ++in) {
    *out = *in;
    out += *in != kDosLineFeed ? 1 : 0;
  }
  return out;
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
