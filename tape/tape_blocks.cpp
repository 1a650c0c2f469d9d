#include "tape/tape_blocks.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "tape/tap.h"
#include "tape/tzx.h"
#include "tape/tzx_generalized.h"

namespace zx::tape {

namespace {

std::string block_place(Byte id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(id));
  return std::string(tzx_block_name(id)) + " block (ID " + text + ")";
}

struct OpenLoop {
  std::size_t number = 0;       // of the loop start block
  std::size_t first_block = 0;  // index in blocks of the loop's first data block
  std::uint16_t repetitions = 0;
};

}  // namespace

TapeRead read_tap_blocks(ByteSpan tap) {
  TapeBlocks result;
  TapWalker walker(tap);
  std::size_t number = 0;
  while (auto block = walker.next()) {
    ++number;
    result.blocks.push_back(*block);
  }
  if (walker.truncated()) {
    // As the classic TAP-to-TZX conversion does: the blocks before it are kept.
    if (result.blocks.empty())
      return fail("block " + std::to_string(number + 1) + " at offset " + std::to_string(walker.truncated_offset()) +
                  " runs past the end of the file");
    result.warnings.push_back({number + 1, "runs past the end of the file at offset " +
                                               std::to_string(walker.truncated_offset()) + ": not converted"});
  }
  return result;
}

TapeRead read_tzx_blocks(ByteSpan tzx, const TzxReadOptions& options) {
  auto header = read_tzx_header(tzx);
  if (!header) return fail(std::string("no TZX signature"));
  if (classify_revision(*header) == TzxRevision::development)
    return fail("development revision " + std::to_string(header->major) + "." + std::to_string(header->minor));
  TapeBlocks result;
  std::vector<OpenLoop> loops;
  std::uint64_t expanded = 0;
  TzxWalker walker(tzx.subspan(kTzxHeaderSize));
  std::size_t number = 0;
  auto warn = [&](std::string text) { result.warnings.push_back({number, std::move(text)}); };
  std::size_t offset = 0;  // of the block's ID byte in the file
  auto take = [&](ByteSpan data) { result.blocks.push_back({number, offset, data}); };
  while (auto block = walker.next()) {
    ++number;
    offset = kTzxHeaderSize + block->offset;
    const Byte id = block->id;
    switch (id) {
      case kTzxStandardSpeed:
      case kTzxTurboSpeed:
      case kTzxPureData: {
        auto field = tzx_data_field(*block);
        if (!field) break;
        if (field->length > 0xFFFF) {
          warn(block_place(id) + " of " + std::to_string(field->length) +
               " bytes is too long for one tape block: not converted");
        } else if (field->length == 0 && id != kTzxStandardSpeed) {
          warn(block_place(id) + " holds no data: not converted");
        } else {
          // A standard speed block of no data is a TAP file's block of length 0, as the
          // TZX writer below gives it.
          if (id != kTzxStandardSpeed) warn(block_place(id) + " converted; its timing is lost");
          take(field->data);
        }
        break;
      }
      case kTzxGeneralized: {
        auto decoded = decode_generalized(block->body);
        if (!decoded) {
          warn(block_place(id) + " not converted: " + decoded.error());
        } else if (decoded->bytes.size() > 0xFFFF) {
          warn(block_place(id) + " of " + std::to_string(decoded->bytes.size()) +
               " bytes is too long for one tape block: not converted");
        } else {
          take(decoded->bytes);
        }
        break;
      }
      case kTzxPureTone:
      case kTzxPulseSequence:
      case kTzxDirectRecording:
      case kTzxCswRecording:
        warn(block_place(id) + " holds a signal, not data: not converted");
        break;
      case kTzxSnapshot:
        warn(block_place(id) + " holds a snapshot, not tape data: not converted");
        break;
      case kTzxJump:
      case kTzxCallSequence:
      case kTzxReturn:
      case kTzxSelect:
        warn(block_place(id) + " changes the order of play; the blocks are taken in file order");
        break;
      case kTzxLoopStart:
        loops.push_back({number, result.blocks.size(), get_le16(block->body, 0)});
        break;
      case kTzxLoopEnd: {
        if (loops.empty()) {
          warn("loop end block (ID 0x25) without a loop start: passed over");
          break;
        }
        OpenLoop loop = loops.back();
        loops.pop_back();
        if (!options.expand_loops) {
          if (loop.repetitions > 1)
            result.warnings.push_back({loop.number, "loop of " + std::to_string(loop.repetitions) +
                                                        " repetitions written once (--expand-loops repeats it)"});
          break;
        }
        // The whole expansion is weighed before a block is added (by division, so that
        // no product can overflow).
        const std::size_t end = result.blocks.size();
        std::uint64_t body_cost = 0;
        for (std::size_t i = loop.first_block; i < end; ++i)
          body_cost += result.blocks[i].data.size() + kExpandedBlockCost;
        const std::uint64_t copies = loop.repetitions > 1 ? loop.repetitions - 1u : 0u;
        if (copies > 0 && body_cost > (options.expansion_limit - expanded) / copies)
          return fail("the loop at block " + std::to_string(loop.number) + " expands beyond " +
                      std::to_string(options.expansion_limit) + " bytes, the limit of loop expansion (" +
                      std::to_string(loop.repetitions) + " repetitions of " + std::to_string(end - loop.first_block) +
                      " blocks, each counting " + std::to_string(kExpandedBlockCost) + " bytes besides its data)");
        expanded += body_cost * copies;
        result.blocks.reserve(end + copies * (end - loop.first_block));
        for (std::uint64_t r = 0; r < copies; ++r)
          for (std::size_t i = loop.first_block; i < end; ++i) result.blocks.push_back(result.blocks[i]);
        break;
      }
      default:
        if (!is_tzx_120_id(id)) warn(block_place(id) + " of unknown kind: passed over by its length");
        break;
    }
  }
  if (walker.truncated()) {
    char id[8];
    std::snprintf(id, sizeof id, "0x%02X", static_cast<unsigned>(walker.truncated_id()));
    return fail("block " + std::to_string(number + 1) + " (ID " + id + ") at offset " +
                std::to_string(kTzxHeaderSize + walker.truncated_offset()) + " runs past the end: " +
                tzx_truncation_reason(walker));
  }
  for (const OpenLoop& loop : loops)
    result.warnings.push_back({loop.number, "loop start without a loop end: its blocks are written once"});
  return result;
}

namespace {

// Adds a piece, joining it to the last one when the two are adjacent in memory (the
// heads of a run of empty blocks).
void add_piece(std::vector<ByteSpan>& pieces, ByteSpan piece) {
  if (piece.empty()) return;
  if (!pieces.empty() && pieces.back().data() + pieces.back().size() == piece.data()) {
    pieces.back() = ByteSpan(pieces.back().data(), pieces.back().size() + piece.size());
    return;
  }
  pieces.push_back(piece);
}

// The heads are written first and viewed after: heads never grows once viewed.
TapePieces pieces_with_heads(const std::vector<TapeBlock>& blocks, std::size_t head_size,
                             ByteSpan file_header, const std::function<void(ByteVector&, const TapeBlock&)>& head) {
  TapePieces out;
  out.heads.reserve(file_header.size() + blocks.size() * head_size);
  append_bytes(out.heads, file_header);
  for (const TapeBlock& block : blocks) head(out.heads, block);
  const Byte* at = out.heads.data();
  out.pieces.reserve(2 * blocks.size() + 1);
  add_piece(out.pieces, ByteSpan(at, file_header.size()));
  at += file_header.size();
  for (const TapeBlock& block : blocks) {
    add_piece(out.pieces, ByteSpan(at, head_size));
    at += head_size;
    add_piece(out.pieces, block.data);
  }
  return out;
}

}  // namespace

TapePieces tap_pieces(const std::vector<TapeBlock>& blocks) {
  return pieces_with_heads(blocks, 2, {}, [](ByteVector& heads, const TapeBlock& block) {
    append_le16(heads, static_cast<std::uint32_t>(block.data.size()));
  });
}

TapePieces tzx_pieces(const std::vector<TapeBlock>& blocks, Byte major, Byte minor) {
  auto header = encode_tzx_header(major, minor);
  return pieces_with_heads(blocks, 5, header, [](ByteVector& heads, const TapeBlock& block) {
    append_bytes(heads, kStandardBlockLead);
    append_le16(heads, static_cast<std::uint32_t>(block.data.size()));
  });
}

ByteVector join_pieces(const TapePieces& pieces) {
  ByteVector out;
  std::size_t size = 0;
  for (ByteSpan piece : pieces.pieces) size += piece.size();
  out.reserve(size);
  for (ByteSpan piece : pieces.pieces) append_bytes(out, piece);
  return out;
}

ByteVector write_tap(const std::vector<TapeBlock>& blocks) {
  ByteVector out;
  std::size_t size = 0;
  for (const TapeBlock& block : blocks) size += 2 + block.data.size();
  out.reserve(size);
  for (const TapeBlock& block : blocks) {
    append_le16(out, static_cast<std::uint32_t>(block.data.size()));
    append_bytes(out, block.data);
  }
  return out;
}

ByteVector write_tzx(const std::vector<TapeBlock>& blocks, Byte major, Byte minor) {
  ByteVector out;
  std::size_t size = kTzxHeaderSize;
  for (const TapeBlock& block : blocks) size += 5 + block.data.size();
  out.reserve(size);
  append_bytes(out, encode_tzx_header(major, minor));
  for (const TapeBlock& block : blocks) append_tzx_standard_block(out, kTzxWrittenPause, block.data);
  return out;
}

}  // namespace zx::tape
