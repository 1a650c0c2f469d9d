#include "fdi/isdos.h"

namespace zx::fdi {

using platform::File;

namespace {
constexpr std::size_t kBlockSize = 1 << 16;
}  // namespace

void IsdosEncoder::feed(ByteSpan text, ByteVector& out) {
  if (variant_ == IsdosVariant::plain) {
    for (Byte b : text)
      if (b != kDosLineFeed) out.push_back(b);
    return;
  }
  for (Byte b : text) {
    if (pending_spaces_ == 3) {
      out.push_back(kIsdosThreeSpaces);
      pending_spaces_ = 0;
    }
    if (b == kDosLineFeed) continue;
    if (b == ' ') {
      ++pending_spaces_;
      continue;
    }
    if (pending_spaces_ == 2) out.push_back(kIsdosTwoSpaces);
    if (pending_spaces_ == 1) out.push_back(' ');
    pending_spaces_ = 0;
    out.push_back(b);
  }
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
