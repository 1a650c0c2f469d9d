// kelvar's whole path on arbitrary single-volume archive bytes: the volume checks, the
// member walk, the decoder, the CRC check, the listing and the output names. The members
// are decoded twice, one after the other and read ahead on worker threads, and both
// must give the same checks and the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/kelvar_names.h"
#include "archive/krattle.h"
#include "archive/member_decoding.h"

namespace {

using namespace zx::archive;

struct Outcome {
  MemberCheck check;
  zx::ByteVector body;
  bool operator==(const Outcome&) const = default;
};

constexpr int kMostMembers = 100000;

std::vector<Outcome> one_after_the_other(MemoryVolumes& volumes) {
  zx::ByteVector packed(kBufferSize, 0);
  zx::ByteVector unpacked(kBufferSize, 0);
  KrattleReader reader(volumes, "fuzz.$Z", VolumeMode::single, packed);
  Exploder exploder;  // one decoder for the whole archive, as kelvar keeps it
  ListingTotals totals;
  std::vector<Outcome> outcomes;
  for (int guard = 0; guard < kMostMembers; ++guard) {
    Member member;
    if (reader.next_member(member) != ReadResult::done) break;
    (void)listing_row(member);
    totals.add(member);
    (void)output_base_name(member.display_name);
    if (member.body_size > kBufferSize) __builtin_trap();
    const CheckedMember checked = check_member(exploder, member, packed, unpacked);
    if (checked.check == MemberCheck::verified && checked.body.size() != member.body_size) __builtin_trap();
    outcomes.push_back({checked.check, zx::ByteVector(checked.body.begin(), checked.body.end())});
  }
  (void)totals.line();
  return outcomes;
}

std::vector<Outcome> read_ahead(MemoryVolumes& volumes) {
  zx::ByteVector packed(kBufferSize, 0);
  zx::ByteVector unpacked(kBufferSize, 0);
  KrattleReader reader(volumes, "fuzz.$Z", VolumeMode::single, zx::MutableByteSpan{});
  Exploder exploder;
  DecodeAhead ahead(exploder, packed, unpacked, 2);
  std::vector<Outcome> outcomes;
  (void)read_in_order(reader, ahead, true, [&](const QueuedMember& member) {
    outcomes.push_back({member.checked.check, zx::ByteVector(member.checked.body.begin(), member.checked.body.end())});
    return true;
  });
  return outcomes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryVolumes volumes;
  volumes.add("fuzz.$Z", zx::ByteVector(data, data + size));
  if (one_after_the_other(volumes) != read_ahead(volumes)) __builtin_trap();
  return 0;
}
