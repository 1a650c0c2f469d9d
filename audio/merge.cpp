#include "audio/merge.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "audio/repair.h"

namespace zx::audio {

namespace {

int rank(ChecksumState state) {
  switch (state) {
    case ChecksumState::good: return 3;
    case ChecksumState::repaired: return 2;
    case ChecksumState::voted: return 1;
    case ChecksumState::bad: return 0;
  }
  return 0;
}

std::vector<std::size_t> block_indices(const std::vector<TapeItem>& items) {
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (std::holds_alternative<DataBlock>(items[i])) indices.push_back(i);
  }
  return indices;
}

// Pairs (index in a, index in b) of the longest common sequence of blocks of equal
// length, in order.
std::vector<std::pair<std::size_t, std::size_t>> line_up(const std::vector<TapeItem>& a,
                                                         const std::vector<std::size_t>& ia,
                                                         const std::vector<TapeItem>& b,
                                                         const std::vector<std::size_t>& ib, MergeClock clock) {
  // Readings of one block have one length, and on a shared clock they overlap in time.
  auto same = [&](std::size_t i, std::size_t j) {
    const auto& x = std::get<DataBlock>(a[ia[i]]);
    const auto& y = std::get<DataBlock>(b[ib[j]]);
    if (x.bytes.size() != y.bytes.size()) return false;
    return clock != MergeClock::shared || (x.start < y.end && y.start < x.end);
  };
  std::size_t n = ia.size(), m = ib.size();
  std::vector<std::uint32_t> table((n + 1) * (m + 1), 0);
  auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * (m + 1) + j]; };
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      at(i, j) = same(i, j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::size_t i = 0, j = 0;
  while (i < n && j < m) {
    if (same(i, j) && at(i, j) == at(i + 1, j + 1) + 1) {
      pairs.emplace_back(ia[i], ib[j]);
      ++i;
      ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
  return pairs;
}

// Byte-wise majority of three or more readings of one length.
std::optional<DataBlock> vote(const std::vector<const DataBlock*>& readings) {
  if (readings.size() < 3) return std::nullopt;
  std::size_t length = readings[0]->bytes.size();
  DataBlock voted = *readings[0];
  for (std::size_t i = 0; i < length; ++i) {
    std::array<unsigned, 256> counts{};
    for (const DataBlock* reading : readings) ++counts[reading->bytes[i]];
    voted.bytes[i] = static_cast<Byte>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  }
  if (xor_of(voted.bytes) != 0) return std::nullopt;
  voted.raw_bytes = readings[0]->bytes;
  voted.checksum = ChecksumState::voted;
  voted.repairs.clear();
  return voted;
}

}  // namespace

bool better_block(const DataBlock& a, const DataBlock& b) {
  if (rank(a.checksum) != rank(b.checksum)) return rank(a.checksum) > rank(b.checksum);
  return a.confidence > b.confidence;
}

std::vector<TapeItem> merge_decodings(std::vector<std::vector<TapeItem>> decodings, MergeClock clock) {
  if (decodings.empty()) return {};
  // The skeleton is the decoding with the most blocks read well (the first of equals).
  auto well_read = [](const std::vector<TapeItem>& items) {
    std::size_t count = 0;
    for (const TapeItem& item : items) {
      const auto* block = std::get_if<DataBlock>(&item);
      if (block != nullptr && rank(block->checksum) >= rank(ChecksumState::repaired)) ++count;
    }
    return count;
  };
  std::size_t skeleton = 0;
  for (std::size_t d = 1; d < decodings.size(); ++d) {
    if (well_read(decodings[d]) > well_read(decodings[skeleton])) skeleton = d;
  }
  std::swap(decodings[0], decodings[skeleton]);
  std::vector<TapeItem> result = std::move(decodings[0]);
  std::vector<DataBlock> extras;  // blocks only another channel holds, at a time with nothing
  // Every reading of each block of the result, its own first.
  std::vector<std::vector<const DataBlock*>> readings(result.size());
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (auto* block = std::get_if<DataBlock>(&result[i])) readings[i].push_back(block);
  }
  std::vector<TapeItem> replacements(result.size());
  std::vector<bool> replaced(result.size(), false);
  const std::vector<std::size_t> result_blocks = block_indices(result);
  for (std::size_t d = 1; d < decodings.size(); ++d) {
    const std::vector<TapeItem>& other = decodings[d];
    std::vector<std::size_t> other_blocks = block_indices(other);
    auto pairs = line_up(result, result_blocks, other, other_blocks, clock);
    std::vector<bool> matched(other.size(), false);
    for (auto [mine, theirs] : pairs) {
      readings[mine].push_back(&std::get<DataBlock>(other[theirs]));
      matched[theirs] = true;
    }
    if (clock != MergeClock::shared) continue;
    // A block only this channel read stands in for the stretch the first one kept at
    // the same time.
    for (std::size_t j : other_blocks) {
      if (matched[j]) continue;
      const auto& block = std::get<DataBlock>(other[j]);
      bool placed = false;
      for (std::size_t i = 0; i < result.size() && !placed; ++i) {
        if (const auto* mine = std::get_if<DataBlock>(&result[i])) {
          // A reading of another length at the same time: the better one stays.
          if (mine->start < block.end && block.start < mine->end) {
            if (!replaced[i] && better_block(block, *mine)) {
              DataBlock stand_in = block;
              stand_in.pause_ms = mine->pause_ms;
              replacements[i] = std::move(stand_in);
              replaced[i] = true;
            }
            placed = true;
          }
          continue;
        }
        const auto* stretch = std::get_if<PulseStretch>(&result[i]);
        if (stretch == nullptr || replaced[i]) continue;
        std::uint64_t end = stretch->start + stretch->length();
        if (stretch->start < block.end && block.start < end) {
          DataBlock stand_in = block;
          stand_in.pause_ms = stretch->pause_ms;
          replacements[i] = std::move(stand_in);
          replaced[i] = true;
          placed = true;
        }
      }
      if (!placed) extras.push_back(block);
    }
  }
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (replaced[i]) {
      result[i] = std::move(replacements[i]);
      continue;
    }
    if (readings[i].size() < 2) continue;
    const DataBlock* best = *std::min_element(readings[i].begin(), readings[i].end(),
                                              [](const DataBlock* a, const DataBlock* b) { return better_block(*a, *b); });
    DataBlock chosen = *best;
    if (chosen.checksum == ChecksumState::bad) {
      if (auto voted = vote(readings[i])) chosen = std::move(*voted);
    }
    // The pause is the first decoding's: it is measured on the skeleton's clock.
    chosen.pause_ms = std::get<DataBlock>(result[i]).pause_ms;
    result[i] = std::move(chosen);
  }
  if (extras.empty()) return result;
  // Blocks no stretch stood for go in by their time: nothing another channel read is
  // lost.
  auto start_of = [](const TapeItem& item) { return std::visit([](const auto& x) { return x.start; }, item); };
  for (DataBlock& block : extras) result.emplace_back(std::move(block));
  std::stable_sort(result.begin(), result.end(),
                   [&](const TapeItem& a, const TapeItem& b) { return start_of(a) < start_of(b); });
  return result;
}

}  // namespace zx::audio
