#include "archive/member_decoding.h"

#include <algorithm>
#include <system_error>

#include "platform/memory.h"

namespace zx::archive {

CheckedMember check_member_prepared(const Exploder& exploder, const Member& member, ByteSpan packed,
                                    MutableByteSpan unpacked) {
  const Byte method = member.header.method;
  if (method != kMethodStored && method != kMethodImplode) return {MemberCheck::unknown_method, {}};
  ByteSpan data = packed;
  if (method == kMethodImplode) {
    const ImplodeConfig config = choose_configuration(member.is_text(), member.unpacked_size);
    const ExplodeOutcome outcome = exploder.explode_prepared(packed, config, member.unpacked_size, unpacked);
    if (outcome.result == ExplodeResult::no_memory) return {MemberCheck::no_memory, {}};
    if (outcome.result != ExplodeResult::success) return {MemberCheck::corrupted, {}};
    // The decoder wrote the first `produced` bytes; whatever of the body lies past them
    // is cleared, so no byte of an earlier member reaches this one's file.
    if (outcome.produced < member.body_size) {
      std::fill(unpacked.begin() + static_cast<std::ptrdiff_t>(outcome.produced),
                unpacked.begin() + static_cast<std::ptrdiff_t>(member.body_size), Byte{0});
    }
    data = unpacked;
  }
  if (!crc_check(member, data)) return {MemberCheck::crc_mismatch, {}};
  return {MemberCheck::verified, data.first(member.body_size)};
}

CheckedMember check_member(Exploder& exploder, const Member& member, ByteSpan packed, MutableByteSpan unpacked) {
  if (member.header.method == kMethodImplode) {
    (void)exploder.prepare(choose_configuration(member.is_text(), member.unpacked_size));
  }
  return check_member_prepared(exploder, member, packed, unpacked);
}

// ---------------------------------------------------------------------------------
// Decoding ahead

namespace {

// Buffers of one more slot: its packed and its unpacked data.
constexpr std::size_t kSlotMemory = 2 * kBufferSize;
// Threads beyond this gain nothing: writing the files is then what the run waits for.
constexpr unsigned kMostWorkers = 3;

}  // namespace

unsigned DecodeAhead::default_workers() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors <= 1 ? 0 : std::min(processors - 1, kMostWorkers);
}

DecodeAhead::DecodeAhead(Exploder& exploder, MutableByteSpan first_packed, MutableByteSpan first_unpacked,
                         std::optional<unsigned> workers)
    : exploder_(exploder), workers_wanted_(workers) {
  Slot& first = slots_.emplace_back(Slot{QueuedMember{{}, PackedBuffer(first_packed), first_unpacked, {}}});
  free_.push_back(&first);
}

DecodeAhead::~DecodeAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  if (reserved_ > 0) platform::release_memory(reserved_);
}

void DecodeAhead::add_slots() {
  slots_added_ = true;
  if (!workers_wanted_) workers_wanted_ = default_workers();
  // A slot for each worker and one more, so that a member is read while the others
  // decode and the oldest is handled.
  const std::size_t wanted = std::size_t{*workers_wanted_} + 2;
  std::size_t added = 0;
  while (1 + added < wanted && platform::memory_left() >= kSlotMemory + Exploder::kAllTablesMemory &&
         platform::reserve_memory(kSlotMemory)) {
    reserved_ += kSlotMemory;
    ++added;
  }
  if (added > 0) own_memory_.reset(static_cast<Byte*>(std::calloc(added, kSlotMemory)));
  if (own_memory_ == nullptr) {  // no memory after all: one member after the other
    platform::release_memory(reserved_);
    reserved_ = 0;
    added = 0;
  }
  for (std::size_t i = 0; i < added; ++i) {
    const MutableByteSpan packed(own_memory_.get() + i * kSlotMemory, kBufferSize);
    const MutableByteSpan unpacked(own_memory_.get() + i * kSlotMemory + kBufferSize, kBufferSize);
    free_.push_back(&slots_.emplace_back(Slot{QueuedMember{{}, PackedBuffer::zeroed(packed), unpacked, {}}}));
  }
  max_workers_ = static_cast<unsigned>(std::min<std::size_t>(*workers_wanted_, slots_.size() - 1));
}

void DecodeAhead::submit(bool decode) {
  Slot& slot = *free_.back();
  free_.pop_back();
  order_.push_back(&slot);
  if (!decode) {
    slot.queued.checked = {};
    slot.state = State::done;
    return;
  }
  const Member& member = slot.queued.member;
  if (member.header.method == kMethodImplode) {
    const ImplodeConfig config = choose_configuration(member.is_text(), member.unpacked_size);
    if (!exploder_.prepared(config)) {
      // Building tables may give back those kept: nothing may be decoding then.
      for (Slot* earlier : order_) {
        if (earlier != &slot) finish(*earlier);
      }
      (void)exploder_.prepare(config);
    }
  }
  slot.state = State::waiting;  // for a worker, or for the caller when it gets there first
  queued_unpacked_ += member.unpacked_size;
  if (!slots_added_ && workers_wanted_ != 0u && queued_unpacked_ >= kThreadsFrom) add_slots();
  if (max_workers_ == 0) return;
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(&slot);
    if (idle_workers_ == 0 && workers_.size() < max_workers_) start_worker();
  }
  work_ready_.notify_one();
}

QueuedMember& DecodeAhead::front() {
  Slot& slot = *order_.front();
  finish(slot);
  return slot.queued;
}

void DecodeAhead::pop() {
  Slot* slot = order_.front();
  order_.pop_front();
  slot->state = State::free;
  free_.push_back(slot);
}

void DecodeAhead::decode(Slot& slot) const {
  QueuedMember& q = slot.queued;
  q.checked = check_member_prepared(exploder_, q.member, q.packed.bytes(), q.unpacked);
}

void DecodeAhead::finish(Slot& slot) {
  std::unique_lock lock(mutex_);
  if (slot.state == State::waiting) {
    // No worker has taken it: the caller decodes it rather than wait.
    std::erase(waiting_, &slot);
    slot.state = State::decoding;
    lock.unlock();
    decode(slot);
    lock.lock();
    slot.state = State::done;
    return;
  }
  work_done_.wait(lock, [&] { return slot.state == State::done; });
}

void DecodeAhead::start_worker() {
  try {
    workers_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // No more threads to be had: the ones there are (or the caller alone) decode the rest.
    max_workers_ = static_cast<unsigned>(workers_.size());
  }
}

void DecodeAhead::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_workers_;
    work_ready_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    --idle_workers_;
    if (stopping_) return;
    Slot* slot = waiting_.front();
    waiting_.pop_front();
    slot->state = State::decoding;
    lock.unlock();
    decode(*slot);
    lock.lock();
    slot->state = State::done;
    work_done_.notify_all();
  }
}

std::optional<ReadResult> read_in_order(KrattleReader& reader, DecodeAhead& ahead, bool decode,
                                        const std::function<bool(const QueuedMember&)>& handle) {
  std::optional<ReadResult> stopped;  // why reading stopped, once it has
  for (;;) {
    while (!stopped && !ahead.full()) {
      QueuedMember& next = ahead.next_slot();
      const ReadResult read = reader.next_member(next.member, next.packed);
      if (read != ReadResult::done) {
        stopped = read;
        break;
      }
      ahead.submit(decode);
    }
    if (ahead.empty()) return stopped;
    if (!handle(ahead.front())) return std::nullopt;
    ahead.pop();
  }
}

}  // namespace zx::archive
