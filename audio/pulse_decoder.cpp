#include "audio/pulse_decoder.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zx::audio {

namespace {

// Pilot pulses of every loader we know lie in this range (T-states), with room for a
// recording running 10% fast or slow.
constexpr std::uint32_t kMinPilot = 400;
constexpr std::uint32_t kMaxPilot = 6000;
// A pulse belongs to a pilot run while it lies within this fraction of the run's mean.
constexpr double kPilotTolerance = 0.3;
// The first sync pulse is clearly shorter than the pilot, or, for some turbo loaders,
// far longer: then longer than a pulse that ends a block (kEndPulse pilots) and no
// longer than a TZX block can hold (T-states). A pulse so long after a tone starts a
// block only when bit pulses follow it; otherwise its pulses stay a stretch.
constexpr double kSyncBelow = 0.75;
constexpr std::uint32_t kLongestSync = 0xFFFF;
// Every bit pulse is shorter than the block's pilot pulse: a pulse this many pilots long
// ends the block (it is the pause), and pulse pairs this many pilots long, repeated,
// are the next block's pilot tone following with no pause.
constexpr double kEndPulse = 2.2;
constexpr double kPilotPair = 1.8;
constexpr std::size_t kResumePulses = 32;
// A noise spike splits one pulse into three; a middle one shorter than this fraction of
// the block's short pulses is merged back with its neighbours.
constexpr double kGlitch = 0.35;
// The standard timings (T-states) and how far a recording may stray from them and still
// be a standard-speed block.
constexpr double kStdPilot = 2168, kStdSync1 = 667, kStdSync2 = 735, kStdZero = 855, kStdOne = 1710;
constexpr double kStdSync = kStdSync1 + kStdSync2;
constexpr double kSpeedTolerance = 0.12;
constexpr double kRatioTolerance = 0.15;
// Fewer pulses than this between two blocks are the edges of a pause, not a stretch.
constexpr std::size_t kMinStretchPulses = 8;
// Pulses held while searching before the oldest are written out as a stretch.
constexpr std::size_t kMaxPending = 1u << 18;
// A block's bit pulses are bounded (65 535 bytes and some): a longer train is cut.
constexpr std::size_t kMaxDataPulses = 65536u * 16u + 64u;
constexpr std::size_t kMinCheckedBytes = 2;
constexpr double kToneNotBits = 0.85;
// A block followed this soon by signal that is no block broke off there (T-states).
constexpr std::uint64_t kCutGap = kTstatesPerSecond / 20;
// A block read this unsurely throughout is not repaired: its checksum would pass by
// chance more often than by a true mend.
constexpr std::uint32_t kMaxWeakBits = 8;
// A pair this many half-distances from the threshold (a zero or a one lies at 1) is no
// bit: edges were lost or added there.
constexpr double kOddPair = 2.0;
// Two readings of a block whose confidences differ by less than this are as sure.
constexpr double kSureEnough = 0.05;
// How fast the threshold follows the bit lengths through a block (per bit).
constexpr double kTrackRate = 0.05;

std::uint32_t ms_between(std::uint64_t from, std::uint64_t to) {
  if (to <= from) return 0;
  std::uint64_t ms = ((to - from) * 1000 + kTstatesPerSecond / 2) / kTstatesPerSecond;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, 0xFFFF));
}

std::uint64_t sum_of(const std::vector<Pulse>& pulses, std::size_t begin, std::size_t end) {
  std::uint64_t total = 0;
  for (std::size_t i = begin; i < end; ++i) total += pulses[i].tstates;
  return total;
}

bool near(double measured, double expected, double tolerance) {
  return std::fabs(measured / expected - 1.0) <= tolerance;
}

// How many pulses short of or beyond whole bytes (16 pulses each) a block's bit pulses
// are; one either way is a lost trailing edge or an end pulse shared with what follows.
std::size_t whole_byte_misfit(std::size_t pulses) {
  std::size_t over = pulses % 16;
  std::size_t distance = std::min(over, 16 - over);
  return distance <= 1 ? 0 : distance;
}

// The value a fraction of the way up the values in order (0 the least, 1 the greatest),
// found by reordering them in place; percentile finds it in a copy.
double percentile_in_place(std::vector<float>& values, double fraction) {
  if (values.empty()) return 0;
  auto nth = values.begin() + static_cast<std::ptrdiff_t>(fraction * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), nth, values.end());
  return *nth;
}

double percentile(std::vector<float> values, double fraction) { return percentile_in_place(values, fraction); }

}  // namespace

PulseDecoder::PulseDecoder(TapeItemSink& out, PulseDecodeOptions options) : out_(out), options_(options) {}

void PulseDecoder::put(const Pulse& pulse) {
  if (pulse.tstates == 0) return;
  feed(pulse);
}

void PulseDecoder::feed(const Pulse& pulse) {
  if (in_block_) {
    data_pulse(pulse);
  } else {
    search_pulse(pulse);
  }
}

void PulseDecoder::search_pulse(const Pulse& pulse) {
  if (pending_.empty()) pending_start_ = now_;
  now_ += pulse.tstates;
  pending_.push_back(pulse);
  std::size_t index = pending_.size() - 1;
  double length = pulse.tstates;
  bool plausible = pulse.tstates >= kMinPilot && pulse.tstates <= kMaxPilot;
  if (run_count_ > 0) {
    double mean = run_sum_ / static_cast<double>(run_count_);
    if (plausible && std::fabs(length - mean) <= kPilotTolerance * mean) {
      ++run_count_;
      run_sum_ += length;
      return;
    }
    if (run_count_ >= options_.min_pilot_pulses &&
        (length < kSyncBelow * mean || (length > kEndPulse * mean && pulse.tstates <= kLongestSync))) {
      begin_data();
      return;
    }
  }
  run_begin_ = index;
  run_count_ = plausible ? 1 : 0;
  run_sum_ = plausible ? length : 0;
  if (pending_.size() > kMaxPending) {
    // Long stretches with no pilot in them are written out as they come, so that an
    // hour of noise is never held.
    std::size_t keep_from = run_count_ > 0 ? run_begin_ : pending_.size();
    if (keep_from > kMaxPending / 2) flush_pending(keep_from);
  }
}

void PulseDecoder::begin_data() {
  // pending_ holds [before the run][the pilot run][sync 1]: what came before is a
  // stretch of its own.
  flush_pending(run_begin_);
  std::size_t sync1 = pending_.size() - 1;
  // The first pulses of a tone carry the recorder's and the slicer's settling: the
  // pilot is measured after them.
  std::size_t skip = std::min<std::size_t>(16, sync1 / 4);
  pilot_ = static_cast<double>(sum_of(pending_, skip, sync1)) / static_cast<double>(sync1 - skip);
  pilot_pulses_ = sync1;
  long_sync_ = pending_.back().tstates > kEndPulse * pilot_;
  block_start_ = pending_start_;
  data_start_ = now_;
  data_.clear();
  resume_count_ = 0;
  in_block_ = true;
}

void PulseDecoder::data_pulse(const Pulse& pulse) {
  now_ += pulse.tstates;
  data_.push_back(pulse);
  double length = pulse.tstates;
  // After a long first sync pulse the second may be as long.
  const bool long_second_sync = long_sync_ && data_.size() == 1 && pulse.tstates <= kLongestSync;
  if (length > kEndPulse * pilot_ && !long_second_sync) {
    end_block(data_.size() - 1);
    return;
  }
  // A run of pilot-length pairs: the next block began with no pause between.
  if (data_.size() >= 2 && length + data_[data_.size() - 2].tstates > kPilotPair * pilot_) {
    if (++resume_count_ >= kResumePulses) {
      end_block(data_.size() - resume_count_);
      return;
    }
  } else {
    resume_count_ = 0;
  }
  if (data_.size() >= kMaxDataPulses) end_block(data_.size());
}

std::size_t PulseDecoder::bits_end(std::size_t end_index) const {
  // The filters ring when the signal stops: the level after the last edge swings back
  // through zero once before it settles, and a slicer set low enough for faint pulses
  // takes that swing for one more edge, about 1.3 ms after the last. The pulse it ends
  // is longer than any bit pulse (those are shorter than the pilot's) and shorter than
  // the pause: it is the pause's start, not a bit.
  constexpr double kLongestBit = 1.2;
  const double longest = kLongestBit * pilot_;
  while (end_index > 0 && data_[end_index - 1].tstates > longest) --end_index;
  return end_index;
}

std::size_t PulseDecoder::pilot_start(std::size_t end_index) const {
  // The run of pilot pairs was seen from where its pairs came clearly longer than the
  // block's pilot; noise that moved some of its first pairs to the other side leaves them
  // among the bits. They are as long as the run's pairs (a pair alone between two that
  // are may have been moved further), and the bits before are not.
  constexpr double kTone = 0.08;
  const double tone = 2.0 * static_cast<double>(sum_of(data_, end_index, data_.size())) /
                      static_cast<double>(data_.size() - end_index);
  auto pair_before = [&](std::size_t end) { return static_cast<double>(data_[end - 1].tstates + data_[end - 2].tstates); };
  while (end_index >= 2) {
    if (near(pair_before(end_index), tone, kTone)) {
      end_index -= 2;
    } else if (end_index >= 4 && near(pair_before(end_index - 2), tone, kTone)) {
      end_index -= 4;
    } else {
      break;
    }
  }
  return end_index;
}

std::size_t PulseDecoder::inner_pilot() const {
  // Read in pulse pairs, as the bits are (an asymmetric signal leaves their sums true),
  // from the first bit on. A tone: pairs each within kTone of the run's mean so far (or
  // alone between two that are), at least half as many as a pilot has pulses, as long
  // as a pilot's. It is bits only when its length is one of the bit lengths of the pairs
  // before it (their short and long ends), or half or twice one (a run of zeros after
  // ones only, or of ones after zeros only).
  // kBitLike allows for a low sample rate: there each pair lasts whole samples and the
  // run's mean, taken over the pairs that stay near it, leans to the commoner length (a
  // zero pair of 5.4 samples at 11 025 Hz is 5 more often than 6: 7% short).
  constexpr double kTone = 0.08, kBitLike = 0.1;
  constexpr std::size_t kPairsBefore = 32;
  const std::size_t pairs = data_.size() > 1 ? (data_.size() - 1) / 2 : 0;
  auto pair = [&](std::size_t k) { return static_cast<double>(data_[1 + 2 * k].tstates + data_[2 + 2 * k].tstates); };
  // The bit lengths are taken once, from the pairs before the first tone that may be a
  // pilot: long runs of equal bytes come up often, and each would cost a pass.
  double bits[2] = {0, 0};
  bool measured = false;
  auto bit_like = [&](std::size_t before, double mean) {
    if (!measured) {
      std::vector<float> sums;
      sums.reserve(before);
      for (std::size_t k = 0; k < before; ++k) sums.push_back(static_cast<float>(pair(k)));
      // Each length is the mean of its pairs, not a percentile: at a low sample rate a
      // pair lasts whole samples (a zero pair of 5.4 samples is 5 or 6), so a percentile
      // lies a sample off, while the mean stays true. Two lengths only when the pairs
      // show two, about an octave apart.
      const double low = percentile(sums, 0.1), high = percentile(sums, 0.9);
      const double split = high >= 1.5 * low ? (low + high) / 2 : high + 1;
      double total[2] = {0, 0}, count[2] = {0, 0};
      for (float length : sums) {
        const int side = length > split ? 1 : 0;
        total[side] += length;
        ++count[side];
      }
      bits[0] = count[0] > 0 ? total[0] / count[0] : low;
      bits[1] = count[1] > 0 ? total[1] / count[1] : bits[0];
      measured = true;
    }
    for (double bit : bits) {
      if (near(mean, bit, kBitLike) || near(2 * mean, bit, kBitLike) || near(mean, 2 * bit, kBitLike)) return true;
    }
    return false;
  };
  std::size_t begin = 0;
  double sum = 0;
  for (std::size_t k = 0; k <= pairs; ++k) {
    if (k < pairs && k > begin) {
      // A pair that noise moved, between two of the tone, does not end it.
      const double mean = sum / static_cast<double>(k - begin);
      if (near(pair(k), mean, kTone)) {
        sum += pair(k);
        continue;
      }
      if (k + 1 < pairs && near(pair(k + 1), mean, kTone)) {
        sum += mean;
        continue;
      }
    } else if (k < pairs) {
      sum += pair(k);
      continue;
    }
    const std::size_t count = k - begin;
    const double mean = count > 0 ? sum / static_cast<double>(count) : 0;
    if (2 * count >= options_.min_pilot_pulses && begin >= kPairsBefore && mean >= 2 * kMinPilot &&
        mean <= 2 * kMaxPilot && !bit_like(begin, mean))
      return 1 + 2 * begin;
    begin = k;
    sum = k < pairs ? pair(k) : 0;
  }
  return data_.size();
}

void PulseDecoder::end_block(std::size_t end_index) {
  // The pulse before a run of pilot pairs belongs to the run (it is a pair's first
  // half); so does the ending pulse.
  if (end_index < data_.size() && resume_count_ >= kResumePulses && end_index > 1) {
    --end_index;
    end_index = pilot_start(end_index);
  }
  end_index = bits_end(end_index);
  std::vector<Pulse> rest(data_.begin() + static_cast<std::ptrdiff_t>(end_index), data_.end());
  data_.resize(end_index);
  std::uint64_t rest_start = data_start_ + sum_of(data_, 0, data_.size());
  in_block_ = false;
  // The next block's pilot may have followed with no pause, too short to be told from
  // the bits by its length alone as it came (a pilot of 1950 T-states after a block of
  // 2168): a tone of no bit length of the block ends it.
  std::size_t pilot = inner_pilot();
  if (pilot < data_.size()) {
    rest.insert(rest.begin(), data_.begin() + static_cast<std::ptrdiff_t>(pilot), data_.end());
    data_.resize(pilot);
    rest_start = data_start_ + sum_of(data_, 0, data_.size());
  }
  std::optional<Reading> reading = decode_block();
  if (reading) {
    std::uint64_t end = rest_start;
    pending_.clear();
    emit(std::move(reading->block), block_start_, end);
    held_margins_ = std::move(reading->margins);
  } else {
    // Not a block after all: its pulses join what is searched for a stretch.
    pending_.insert(pending_.end(), data_.begin(), data_.end());
  }
  data_.clear();
  run_count_ = 0;
  run_sum_ = 0;
  run_begin_ = pending_.size();
  now_ = rest_start;
  for (const Pulse& pulse : rest) feed(pulse);
}

std::optional<PulseDecoder::Reading> PulseDecoder::decode_block() const {
  // The bits begin after the second sync pulse. But a recording whose band is too narrow
  // for the short sync pulses loses them: the slicer merges the two into one, or misses
  // both, and the first bit pulses are then taken for sync. Each pairing is read, and
  // another than the usual one is taken only on evidence: it reads the bits clearly more
  // surely, or as surely and with a better checksum. Either way its pulses must make
  // whole bytes at least as well as the usual pairing's. That last rule is what keeps a
  // block whose recorded checksum is wrong from passing as another: read one whole bit
  // late (both sync pulses taken for a bit), a block reads just as surely, and its
  // shifted bytes XOR to 0 by chance, one time in two when the bad checksum's lowest
  // bit is set; only the two pulses left over tell that reading from the true one.
  std::optional<Reading> best = decode_bits(2);
  auto rank = [](const Reading& reading) { return reading.block.checksum == ChecksumState::good ? 1 : 0; };
  auto misfit = [](const Reading& reading) { return whole_byte_misfit(reading.bit_pulses); };
  // A usual reading that is good, whole and sure cannot be bettered (no other pairing
  // can read surer than within kSureEnough of the cap): the others are not read.
  if (best && rank(*best) == 1 && misfit(*best) == 0 && best->block.confidence >= 1.0 - kSureEnough) return best;
  for (std::size_t first : {1u, 0u}) {
    std::optional<Reading> other = decode_bits(first);
    if (!other) continue;
    if (!best) {
      best = std::move(other);
      continue;
    }
    if (misfit(*other) > misfit(*best)) continue;
    const double other_sure = other->block.confidence, best_sure = best->block.confidence;
    bool surer = other_sure > best_sure + kSureEnough;
    bool better_checksum = rank(*other) > rank(*best) && other_sure >= best_sure - kSureEnough;
    if ((rank(*other) >= rank(*best) && surer) || better_checksum) best = std::move(other);
  }
  return best;
}

std::optional<PulseDecoder::Reading> PulseDecoder::decode_bits(std::size_t first) const {
  // The pulses from the first sync pulse on: [sync 1][sync 2][bits...]
  const std::size_t count = data_.size() + 1;
  auto pulse_at = [&](std::size_t i) { return static_cast<float>(i == 0 ? pending_.back().tstates : data_[i - 1].tstates); };
  if (pending_.empty() || count < first + 2) return std::nullopt;
  // The bit pulses, with noise spikes merged back: a spike is far shorter than the
  // block's short bit pulses (measured, as turbo loaders use very short ones).
  std::vector<float> lengths;
  lengths.reserve(count);
  for (std::size_t i = first; i < count; ++i) lengths.push_back(pulse_at(i));
  const auto glitch = static_cast<float>(kGlitch * percentile_in_place(lengths, 0.1));  // filled anew below
  lengths.clear();
  for (std::size_t i = first; i < count; ++i) {
    float length = pulse_at(i);
    if (length < glitch && !lengths.empty() && i + 1 < count) {
      lengths.back() += length + pulse_at(i + 1);
      ++i;
      continue;
    }
    lengths.push_back(length);
  }
  // Pairs. When the last pulse has no partner (the trailing edge of the block was lost
  // in the pause), it counts twice.
  std::vector<float> pairs;
  pairs.reserve(lengths.size() / 2 + 1);
  for (std::size_t i = 0; i + 1 < lengths.size(); i += 2) pairs.push_back(lengths[i] + lengths[i + 1]);
  if (lengths.size() % 2 == 1) pairs.push_back(2 * lengths.back());
  std::size_t byte_count = pairs.size() / 8;
  // A block of fewer than 8 bits is one byte whose first bits alone were on the tape:
  // when every bit has both its pulses, or long sync pulses showed it is a block (its
  // last pulse may then run on into what follows, as at the end of a recording). Only
  // with both sync pulses in place: so few bits cannot show that a sync pulse was lost.
  const bool partial =
      byte_count == 0 && !pairs.empty() && first == 2 && (lengths.size() % 2 == 0 || long_sync_);
  const std::size_t bit_count = partial ? pairs.size() : byte_count * 8;
  if (partial) byte_count = 1;
  if (byte_count == 0) return std::nullopt;

  // The two bit lengths of the block: two means, started from the short and long ends.
  std::vector<float> ordered = pairs;
  double zero = percentile_in_place(ordered, 0.05);
  double one = percentile_in_place(ordered, 0.95);
  if (one < zero * 1.4) {
    // One length only (a block of 0x00 or 0xFF bytes): say which by the standard ratio
    // to the pilot, and put the other where that ratio has it.
    double ratio = (zero + one) / 2 / (2 * pilot_);
    if (ratio < (kStdZero + kStdOne) / 2 / kStdPilot) {
      one = zero * 2;
    } else {
      zero = one / 2;
    }
  } else {
    for (int round = 0; round < 4; ++round) {
      double threshold = (zero + one) / 2;
      double zero_sum = 0, one_sum = 0;
      std::size_t zeros = 0, ones = 0;
      for (float x : pairs) {
        if (x > 3 * one) continue;
        if (x < threshold) {
          zero_sum += x;
          ++zeros;
        } else {
          one_sum += x;
          ++ones;
        }
      }
      if (zeros > 0) zero = zero_sum / static_cast<double>(zeros);
      if (ones > 0) one = one_sum / static_cast<double>(ones);
    }
  }

  // Bit pulses are shorter than the pilot's. "Bits" as long as the pilot are the tone
  // going on, or the "pilot" was a run of equal bits inside a block whose start was lost
  // (after a dropout, a run of 0xFF bytes looks like a tone): not a block.
  if (one / 2 > kToneNotBits * pilot_) return std::nullopt;

  DataBlock block;
  block.source = options_.source;
  block.start = block_start_;
  block.end = data_start_ + sum_of(data_, 0, data_.size());
  block.timings.pilot = pilot_;
  block.timings.pilot_pulses = static_cast<std::uint32_t>(pilot_pulses_);
  block.timings.sync1 = pending_.back().tstates;
  block.timings.sync2 = data_[0].tstates;
  if (first == 1) {
    // One pulse stood for both sync pulses: half each.
    block.timings.sync1 /= 2;
    block.timings.sync2 = block.timings.sync1;
  } else if (first == 0) {
    // Both were lost: the standard ones, at the pilot's speed.
    block.timings.sync1 = kStdSync1 * pilot_ / kStdPilot;
    block.timings.sync2 = kStdSync2 * pilot_ / kStdPilot;
  }
  block.timings.zero = zero / 2;
  block.timings.one = one / 2;

  // Decide every bit against a threshold that follows the two lengths (wow, flutter,
  // a speed that drifts through the block), keeping each bit's margin for repair.
  // The bits that were not on the tape are certain: repair never flips them.
  std::vector<float> margins(byte_count * 8, static_cast<float>(kOddPair));
  block.bytes.assign(byte_count, 0);
  double zero_track = zero, one_track = one;
  double margin_sum = 0;
  std::size_t odd_pairs = 0;
  for (std::size_t i = 0; i < bit_count; ++i) {
    double x = pairs[i];
    double threshold = (zero_track + one_track) / 2;
    double half = std::max(1.0, (one_track - zero_track) / 2);
    bool bit = x >= threshold;
    double margin = std::fabs(x - threshold) / half;
    margins[i] = static_cast<float>(margin);
    margin_sum += std::min(margin, 1.0);
    if (margin < 0.25) ++block.weak_bits;
    if (margin > kOddPair) ++odd_pairs;
    if (bit) {
      block.bytes[i / 8] = static_cast<Byte>(block.bytes[i / 8] | (0x80u >> (i % 8)));
      if (x < one_track + 2 * half) one_track += kTrackRate * (x - one_track);
    } else if (x > zero_track - half) {
      zero_track += kTrackRate * (x - zero_track);
    }
  }
  block.confidence = margin_sum / static_cast<double>(bit_count);
  block.used_bits = static_cast<std::uint8_t>(partial ? bit_count : 8);

  // A block of one byte has a flag and no checksum: it is never good (a lone zero byte
  // would XOR to 0).
  block.checksum = byte_count >= kMinCheckedBytes && xor_of(block.bytes) == 0 ? ChecksumState::good : ChecksumState::bad;
  // Edges lost or added inside a block (a lossy codec smears a short pulse into its
  // neighbours) leave a pair far from both bit lengths, or a count of pulses that makes
  // no whole number of bytes, and every bit after them misplaced: bytes read so XOR to 0
  // one time in 256 by chance, so such a reading is never good, whatever its XOR.
  block.misshapen = odd_pairs > 0 || (!partial && whole_byte_misfit(lengths.size()) > 0);
  if (block.misshapen) block.checksum = ChecksumState::bad;

  double speed = pilot_ / kStdPilot;
  const BlockTimings& t = block.timings;
  block.standard_speed = near(speed, 1.0, kSpeedTolerance) && near(t.zero, kStdZero * speed, kRatioTolerance) &&
                         near(t.one, kStdOne * speed, kRatioTolerance) &&
                         near(t.sync1 + t.sync2, kStdSync * speed, 0.4) && !partial;
  // A part byte's pulses make no whole bytes by design: it is as whole as can be.
  return Reading{std::move(block), std::move(margins), partial ? 16 * byte_count : lengths.size()};
}

void PulseDecoder::flush_pending(std::size_t count) {
  if (count == 0) return;
  std::uint64_t start = pending_start_;
  std::uint64_t length = sum_of(pending_, 0, count);
  if (count >= kMinStretchPulses) {
    PulseStretch stretch;
    stretch.start = start;
    stretch.source = options_.source;
    stretch.pulses.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    emit(std::move(stretch), start, start + length);
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
  pending_start_ = start + length;
  run_begin_ = run_begin_ >= count ? run_begin_ - count : 0;
}

namespace {

// Whether a stretch begins with the block's own bits: nearly all of its first pulses
// have the block's zero or one length. Noise in a pause does not; the rest of a block
// after a dropout does.
bool goes_on(const DataBlock& block, const PulseStretch& stretch) {
  constexpr std::size_t kLooked = 64;
  constexpr double kNear = 0.25, kMostly = 0.75;
  // A tone, every pulse as long as the first few, that is neither bit length is the
  // next pilot however near a bit it lies.
  constexpr double kTone = 0.08, kNotABit = 0.1;
  std::size_t looked = std::min(kLooked, stretch.pulses.size()), bit_like = 0, tone_like = 0;
  for (std::size_t i = 0; i < looked; ++i) {
    double length = stretch.pulses[i].tstates;
    if (near(length, block.timings.zero, kNear) || near(length, block.timings.one, kNear)) ++bit_like;
    if (near(length, stretch.pulses[0].tstates, kTone)) ++tone_like;
  }
  const double first = looked > 0 ? stretch.pulses[0].tstates : 0;
  if (looked == kLooked && tone_like == looked && !near(first, block.timings.zero, kNotABit) &&
      !near(first, block.timings.one, kNotABit))
    return false;
  return looked > 0 && static_cast<double>(bit_like) >= kMostly * static_cast<double>(looked);
}

}  // namespace

void PulseDecoder::release_held(std::uint64_t next_start, const PulseStretch* next_stretch) {
  if (!held_) return;
  std::uint32_t pause = ms_between(held_end_, next_start);
  std::visit([pause](auto& held) { held.pause_ms = pause; }, *held_);
  auto* block = std::get_if<DataBlock>(&*held_);
  if (block != nullptr) {
    // Signal that goes on right after the block's end, with no pilot, means the block
    // broke off (a dropout): its bytes are not the whole block, so it is bad whatever
    // its bytes XOR to, and a repair would only make a part of it pass.
    block->cut = next_stretch != nullptr && next_start - held_end_ < kCutGap && goes_on(*block, *next_stretch);
    if (block->cut) block->checksum = ChecksumState::bad;
    if (block->checksum == ChecksumState::bad && options_.repair && !block->cut && !block->misshapen &&
        block->weak_bits <= kMaxWeakBits && block->used_bits == 8) {
      if (auto repairs = find_repair(block->bytes, held_margins_, options_.repair_limits)) {
        block->raw_bytes = block->bytes;
        apply_repair(block->bytes, *repairs);
        block->repairs = std::move(*repairs);
        block->checksum = ChecksumState::repaired;
      }
    }
  }
  out_.put(std::move(*held_));
  held_.reset();
  held_margins_.clear();
}

void PulseDecoder::emit(TapeItem item, std::uint64_t start, std::uint64_t end) {
  release_held(start, std::get_if<PulseStretch>(&item));
  held_ = std::move(item);
  held_end_ = end;
}

void PulseDecoder::finish() {
  if (in_block_) end_block(data_.size());
  flush_pending(pending_.size());
  release_held(now_, nullptr);
}

}  // namespace zx::audio
