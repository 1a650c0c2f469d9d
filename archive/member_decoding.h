// Unpacking and checking archive members: one member at a time, or the members after
// the one being written decoded ahead on worker threads.
#pragma once

#include <condition_variable>
#include <cstdlib>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "archive/implode.h"
#include "archive/krattle.h"
#include "common/bytes.h"

namespace zx::archive {

enum class MemberCheck {
  verified,        // unpacked, and its CRC is the member's
  unknown_method,  // neither Stored nor Implode: not looked at
  corrupted,       // the Implode data reach no code
  no_memory,       // the memory budget cannot hold the decoder's tables
  crc_mismatch,    // unpacked, but its CRC is not the member's
};

struct CheckedMember {
  MemberCheck check = MemberCheck::unknown_method;
  ByteSpan body;  // when verified: the member's body_size bytes, as an extracted file holds them
};

// Unpacks and checks a member whose packed data are in packed (its packed_size bytes,
// zeros after them: a PackedBuffer); an Implode member is unpacked into unpacked. Both
// buffers are kBufferSize bytes. The body lies in one of them: bytes past what the
// member's data gave are zero, never an earlier member's.
//
// The exploder builds the tables the member needs first.
CheckedMember check_member(Exploder& exploder, const Member& member, ByteSpan packed, MutableByteSpan unpacked);

// The same with the tables already in the exploder (Exploder::prepare): an Implode member
// without them is reported as no_memory. Only reads the exploder, so threads may call it
// at once.
CheckedMember check_member_prepared(const Exploder& exploder, const Member& member, ByteSpan packed,
                                    MutableByteSpan unpacked);

// A member read ahead: its packed data, its unpacked buffer and, once decoded, the check.
struct QueuedMember {
  Member member;
  PackedBuffer packed;
  MutableByteSpan unpacked;
  CheckedMember checked;
};

// The members read ahead, in archive order, each decoded on a worker thread while the
// caller handles those before it, or by the caller when it gets to one first. Results
// are the same as decoding one member after the other: each member has buffers of its
// own, the exploder's tables are built by the caller in member order (with nothing
// decoding while it does), and members are handed back in the order they were read.
//
// It starts as one slot, the caller's buffers, and no threads: one member after the
// other. Only once the archive has shown enough work to repay them does it add slots and
// threads; the slots' buffers come from the memory budget, and only while the budget keeps
// room for every configuration's tables beside them.
class DecodeAhead {
 public:
  // workers: the most worker threads; by default as many as the machine is worth
  // (default_workers), asked only once an archive is large enough to start them.
  DecodeAhead(Exploder& exploder, MutableByteSpan first_packed, MutableByteSpan first_unpacked,
              std::optional<unsigned> workers = std::nullopt);
  ~DecodeAhead();
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // The worker threads worth starting on this machine beside the caller.
  static unsigned default_workers();
  // Unpacked bytes of the members queued for decoding from which threads are started.
  static constexpr std::size_t kThreadsFrom = 128 * 1024;

  bool full() const { return free_.empty(); }
  bool empty() const { return order_.empty(); }
  std::size_t slots() const { return slots_.size(); }
  std::size_t threads() const { return workers_.size(); }

  // The slot the next member is read into; only when not full.
  QueuedMember& next_slot() { return free_.back()->queued; }
  // Queues the member read into next_slot(): decoded when decode is true, else handed
  // back as it is.
  void submit(bool decode);
  // The oldest member queued, decoded; only when not empty.
  QueuedMember& front();
  // Frees the oldest member's slot.
  void pop();

 private:
  enum class State { free, waiting, decoding, done };
  struct Slot {
    QueuedMember queued;
    State state = State::free;
  };

  // Adds the slots for the workers, as far as the budget allows; called once.
  void add_slots();
  void decode(Slot& slot) const;
  // Waits until the slot is decoded, decoding it here when no worker has taken it.
  void finish(Slot& slot);
  void start_worker();
  void work();

  Exploder& exploder_;
  std::optional<unsigned> workers_wanted_;
  std::deque<Slot> slots_;          // every slot, never moved
  std::deque<Slot*> order_;         // the queued members, oldest first
  std::vector<Slot*> free_;         // slots to read the next member into
  // The further slots' buffers, in one block from calloc: its pages are zero without being
  // touched, and each is first touched by the thread that writes it.
  std::unique_ptr<Byte, void (*)(void*)> own_memory_{nullptr, std::free};
  std::size_t reserved_ = 0;
  std::size_t queued_unpacked_ = 0;  // unpacked bytes of the members submitted to decode
  bool slots_added_ = false;         // once: when the members queued have shown enough work
  unsigned max_workers_ = 0;         // 0 until slots are added

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::deque<Slot*> waiting_;  // queued for a worker, oldest first
  unsigned idle_workers_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// Reads the members in order through ahead and hands each, decoded when decode is true,
// to handle, in order; handle returns false to stop the run after that member. Reading
// runs ahead of handling, but a reader's stop is reported only once every member before
// it is handled, and nothing is handled past a stop: what a run prints and writes is the
// same as reading and handling one member after the other. Gives back why reading
// stopped (ReadResult::end at the archive's end), or nothing when handle stopped the run.
std::optional<ReadResult> read_in_order(KrattleReader& reader, DecodeAhead& ahead, bool decode,
                                        const std::function<bool(const QueuedMember&)>& handle);

}  // namespace zx::archive
