// What the relay has still to write to one connection.
//
// Bounded in bytes: Push() refuses a message that would take the queue past its bound, and the
// relay then drops the receiver as too slow. State stream values carry a key (their view id):
// a newer value for the same key replaces an older one that has not started to go out, and
// takes its place at the end of the queue, so a slow receiver skips to the latest value while
// everything stays in the order it was sent.
//
// Audio frames are droppable: they have a budget of their own inside the bound, and when a
// new one does not fit, the oldest ones that have not started to go out give way. A slow
// receiver so loses old audio, never anything else, and is never dropped for audio.
#pragma once

#include <sys/uio.h>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "server/relay/message.h"

namespace pendrix::relay {

class SendQueue {
  public:
    // A key no view id reaches: at most one WebSocket pong waits, however many pings came.
    static constexpr uint32_t kPongKey = 0xFFFFFFFFu;

    // With `skipStale` off, stream values are queued like everything else (pongs still
    // replace each other).
    explicit SendQueue(size_t maxBytes, bool skipStale = true)
        : maxBytes_(maxBytes), skipStale_(skipStale) {}
    // The ring may point into the queue itself.
    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;

    // False when the message does not fit (nothing is queued then).
    bool Push(MessagePtr message, uint32_t streamKey = 0);
    // An audio frame: older queued audio frames are dropped while the new one would take
    // queued audio past `budget` bytes or the queue past its bound. False when it cannot fit
    // even then (the new frame is dropped).
    bool PushDroppable(MessagePtr message, size_t budget);
    // Queues past the bound (the last words to a connection that is being closed).
    void PushAlways(MessagePtr message);
    // Drops everything that has not started to go out.
    void DropUnsent();

    // The next bytes to write, as up to maxIov pieces and about maxBytes in total.
    size_t Gather(std::vector<iovec>& out, size_t maxIov, size_t maxBytes) const;
    // `n` bytes of what Gather returned were written.
    void Consume(size_t n);
    // The next whole frame, for links that move messages rather than bytes; nullptr if empty.
    MessagePtr PopFrame();

    // Asks for the entry the next push fills: once a queue has outgrown the entries inside it,
    // they live in a block of their own, which a push would otherwise wait for after the
    // queue's fields.
    void PrefetchBack() const { __builtin_prefetch(&ring_[(head_ + count_) & (capacity_ - 1)]); }
    // Asks for the front entry ahead of a Gather.
    void Prefetch() const {
        if (count_ > 0) __builtin_prefetch(&At(0));
    }

    bool empty() const { return bytes_ == 0; }
    size_t bytes() const { return bytes_; }
    uint64_t skipped() const { return skipped_; }
    uint64_t dropped() const { return dropped_; }
    // Audio frames the queue still holds a place in its drop order for.
    size_t audioFrames() const { return droppableSeqs_.size(); }

  private:
    struct Entry {
        MessagePtr message;  // nullptr: replaced by a newer stream value
        uint32_t streamKey = 0;
        bool droppable = false;
    };
    // The entries live in a ring of a power-of-two size that grows as needed: a queue that
    // fills and drains all day allocates nothing, where a deque takes and frees a block every
    // few dozen messages. The first eight entries are inside the queue (and so inside its
    // session, with the other sessions): at the game's rates a receiver seldom has more than
    // a few messages waiting, and a ring of its own elsewhere in the heap would cost a cache
    // and TLB miss per message. A ring that had to grow stays while it is small: under heavy
    // load a receiver has a backlog every turn, and giving the ring back each time it drains
    // would allocate one every turn.
    Entry& At(size_t i) { return ring_[(head_ + i) & (capacity_ - 1)]; }
    const Entry& At(size_t i) const { return ring_[(head_ + i) & (capacity_ - 1)]; }
    void PushBack(MessagePtr message, uint32_t streamKey, bool droppable);
    void PopFront();
    void PopBack();
    void Grow();
    static constexpr size_t kKeepEntries = 256;

    // The fields every push and write touch come first, to share cache lines.
    static constexpr size_t kInlineEntries = 8;
    Entry* ring_ = inline_;
    size_t capacity_ = kInlineEntries;
    size_t head_ = 0;         // ring index of the front entry
    size_t count_ = 0;        // entries queued
    uint64_t firstSeq_ = 0;   // sequence number of the front entry
    size_t headWritten_ = 0;  // bytes of the front entry already written
    size_t bytes_ = 0;        // bytes not yet written
    size_t maxBytes_;
    bool skipStale_;
    Entry inline_[kInlineEntries];
    // Stream keys with a value waiting, and its sequence number: a room has a handful of
    // streaming objects, so a short list beats a hash table.
    std::vector<std::pair<uint32_t, uint64_t>> pendingStream_;
    std::pair<uint32_t, uint64_t>* FindStream(uint32_t key);
    uint64_t skipped_ = 0;
    uint64_t dropped_ = 0;
    size_t droppableBytes_ = 0;           // queued audio, whole frames
    std::deque<uint64_t> droppableSeqs_;  // their sequence numbers, oldest first
    std::unique_ptr<Entry[]> heap_;       // the ring once it outgrew inline_
};

}  // namespace pendrix::relay
