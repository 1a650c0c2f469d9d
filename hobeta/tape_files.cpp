#include "hobeta/tape_files.h"

#include <algorithm>

#include "hobeta/hobeta.h"
#include "platform/names.h"

namespace zx::hobeta {

namespace {

constexpr std::uint16_t kNoAutostartFrom = 0x8000;  // param1 of a program without autostart

ReadError read_past_end() { return ReadError{TapeFault::io, platform::IoError{platform::kReadPastEnd, 0}}; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

InputKind input_kind(std::string_view file_name) {
  std::size_t dot = file_name.find('.');
  if (dot == std::string_view::npos) return InputKind::other;
  std::string_view tail = file_name.substr(dot);
  if (platform::equal_ignoring_case(tail, ".TAP")) return InputKind::tap;
  if (tail.size() == 4 && is_digit(tail[1]) && is_digit(tail[2]) && is_digit(tail[3])) return InputKind::zero_file;
  return InputKind::other;
}

TapeFileReader::TapeFileReader(InputKind kind, platform::ReadSome source) : kind_(kind), source_(std::move(source)) {
  if (kind_ == InputKind::tap) {
    // Exact reads: the source buffers already, and nothing is read past the block in hand.
    tap_.emplace(source_, 0, tape::TapStreamReader::kExactReads);
  } else {
    block_.reserve(kMaxDataBlockSize);
  }
}

Result<tape::TapStreamBlock, ReadError> TapeFileReader::next_tap_head() {
  auto head = tap_->next_head();
  if (!head) return fail(ReadError{TapeFault::io, head.error()});
  return *head;
}

Status<ReadError> TapeFileReader::read_tap_rest() {
  auto block = tap_->rest();
  if (!block) return fail(ReadError{TapeFault::io, block.error()});
  // A block cut by the end of the input is a failed read here, not a short block.
  if (block->kind != tape::TapStreamBlock::Kind::block) return fail(read_past_end());
  tap_block_ = block->data;
  return {};
}

Result<std::size_t, ReadError> TapeFileReader::read_full(MutableByteSpan out) {
  std::size_t count = 0;
  while (count < out.size()) {
    auto got = source_(out.subspan(count));
    if (!got) return fail(ReadError{TapeFault::io, got.error()});
    if (*got == 0) break;
    count += *got;
  }
  return count;
}

Status<ReadError> TapeFileReader::read_exact(MutableByteSpan out) {
  ZX_TRY_ASSIGN(got, read_full(out));
  if (*got != out.size()) return fail(read_past_end());
  return {};
}

Result<bool, ReadError> TapeFileReader::read_or_end(MutableByteSpan out) {
  ZX_TRY_ASSIGN(got, read_full(out));
  if (*got == 0) return false;
  if (*got != out.size()) return fail(read_past_end());
  return true;
}

Result<Step, ReadError> TapeFileReader::next_header() {
  if (done_) return Step::end;
  if (kind_ == InputKind::zero_file && !signature_checked_) {
    std::array<Byte, 1> signature{};
    ZX_TRY(read_exact(signature));
    if (signature[0] != kZeroFileSignature) return fail(ReadError{TapeFault::signature});
    signature_checked_ = true;
  }

  ByteSpan block;
  std::array<Byte, tape::kHeaderBlockSize> bare_block{};
  if (kind_ == InputKind::tap) {
    // The TAP rules here: the end of the file where a length word would begin ends the
    // walk; a file that ends inside the length word is a failed read; any length other
    // than a header block's ends the walk as a headerless tail, its bytes left unread.
    ZX_TRY_ASSIGN(head, next_tap_head());
    if (head->kind == tape::TapStreamBlock::Kind::end) {
      done_ = true;
      return Step::end;
    }
    if (head->kind != tape::TapStreamBlock::Kind::head) return fail(read_past_end());
    if (head->length != tape::kHeaderBlockSize) {
      done_ = true;
      return Step::headerless_tail;
    }
    ZX_TRY(read_tap_rest());
    block = tap_block_;
  } else {
    ZX_TRY_ASSIGN(more, read_or_end(bare_block));
    if (!*more) {
      done_ = true;
      return Step::end;
    }
    block = bare_block;
  }

  if (block[0] != tape::kFlagHeader) return fail(ReadError{TapeFault::header_flag});
  if (!tape::tap_checksum_ok(block)) return fail(ReadError{TapeFault::checksum});
  header_ = tape::decode_tape_header(block.subspan(1, tape::kTapeHeaderSize));
  return Step::header;
}

Status<ReadError> TapeFileReader::read_data() {
  std::size_t size = 0;
  if (kind_ == InputKind::tap) {
    // A data block must follow its header: the end of the file here is a failed read.
    ZX_TRY_ASSIGN(head, next_tap_head());
    if (head->kind != tape::TapStreamBlock::Kind::head) return fail(read_past_end());
    size = head->length;
  } else {
    size = std::size_t{header_.length} + 2;  // flag and checksum around the declared data
  }
  // The sizes are judged before the block's bytes are read.
  if (size > kMaxDataBlockSize) return fail(ReadError{TapeFault::too_long});
  if (hobeta_data_length(header_) > trdos::kMaxFileLength) return fail(ReadError{TapeFault::too_long});
  // An empty TAP block has no flag byte, so it cannot carry the data flag.
  if (size == 0) return fail(ReadError{TapeFault::data_flag});

  ByteSpan block;
  if (kind_ == InputKind::tap) {
    ZX_TRY(read_tap_rest());
    block = tap_block_;
  } else {
    block_.assign(size, 0);
    ZX_TRY(read_exact(block_));
    block = block_;
  }
  if (block[0] != tape::kFlagData) return fail(ReadError{TapeFault::data_flag});
  if (!tape::tap_checksum_ok(block)) return fail(ReadError{TapeFault::checksum});
  data_ = block.size() < 2 ? ByteSpan{} : block.subspan(1, block.size() - 2);
  return {};
}

ByteSpan TapeFileReader::data() const { return data_; }

std::optional<Byte> hobeta_type_letter(Byte tape_type) {
  switch (tape_type) {
    case tape::kProgram: return trdos::kTypeBasic;
    case tape::kCode: return trdos::kTypeCode;
    default: return std::nullopt;
  }
}

std::size_t hobeta_data_length(const tape::TapeHeader& header) {
  // A program becomes a BASIC file whose start is the program's length with variables.
  if (header.type == tape::kProgram) return trdos::data_length(trdos::kTypeBasic, header.length, header.param2);
  return header.length;
}

Result<ByteVector, TapeFault> hobeta_from_tape(const tape::TapeHeader& header, ByteSpan data) {
  std::optional<Byte> letter = hobeta_type_letter(header.type);
  if (!letter) return fail(TapeFault::unknown_type);
  std::size_t n = hobeta_data_length(header);
  if (n > trdos::kMaxFileLength) return fail(TapeFault::too_long);

  // The declared data, zeros where the block held less, then the program's trailer.
  ByteVector body(n, 0);
  std::size_t present = std::min<std::size_t>(header.length, data.size());
  std::copy_n(data.begin(), present, body.begin());

  trdos::FileName fname{};
  std::copy_n(header.name.begin(), trdos::kNameSize, fname.begin());
  if (*letter == trdos::kTypeBasic) {
    std::uint16_t autostart = header.param1 < kNoAutostartFrom ? header.param1 : 0;
    std::array<Byte, trdos::kBasicTrailerSize> trailer = trdos::basic_trailer(autostart);
    std::copy(trailer.begin(), trailer.end(), body.begin() + header.length);
    return make_hobeta_file(fname, *letter, header.length, header.param2, body);
  }
  return make_hobeta_file(fname, *letter, header.param1, header.length, body);
}

}  // namespace zx::hobeta
