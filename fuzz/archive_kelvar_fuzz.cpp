// kelvar's whole path on arbitrary single-volume archive bytes: the volume checks, the
// member walk, the decoder, the CRC check, the listing and the output names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/implode.h"
#include "archive/kelvar_names.h"
#include "archive/krattle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zx::archive;
  MemoryVolumes volumes;
  volumes.add("fuzz.$Z", zx::ByteVector(data, data + size));
  zx::ByteVector packed(kBufferSize, 0);
  zx::ByteVector unpacked(kBufferSize, 0);
  KrattleReader reader(volumes, "fuzz.$Z", VolumeMode::single, packed);
  Exploder exploder;  // one decoder for the whole archive, as kelvar keeps it
  ListingTotals totals;
  for (int guard = 0; guard < 100000; ++guard) {
    Member member;
    if (reader.next_member(member) != ReadResult::done) break;
    (void)listing_row(member);
    totals.add(member);
    (void)output_base_name(member.display_name);
    if (member.body_size > kBufferSize) __builtin_trap();
    zx::ByteSpan body = packed;
    if (member.header.method == kMethodImplode) {
      ExplodeOutcome outcome = exploder.explode(packed, choose_configuration(member.is_text(), member.unpacked_size),
                                                member.unpacked_size, unpacked);
      if (outcome.result != ExplodeResult::success) continue;
      if (outcome.produced > kBufferSize) __builtin_trap();
      // As kelvar does: only the body past the decoded bytes is cleared.
      if (outcome.produced < member.body_size) {
        std::fill(unpacked.begin() + static_cast<std::ptrdiff_t>(outcome.produced),
                  unpacked.begin() + static_cast<std::ptrdiff_t>(member.body_size), zx::Byte{0});
      }
      body = unpacked;
    } else if (member.header.method != kMethodStored) {
      continue;
    }
    (void)crc_check(member, body);
    (void)body.first(member.body_size);
  }
  (void)totals.line();
  return 0;
}
