#include "server/relay/send_queue.h"

#include <algorithm>

namespace pendrix::relay {

std::pair<uint32_t, uint64_t>* SendQueue::FindStream(uint32_t key) {
    for (auto& entry : pendingStream_)
        if (entry.first == key) return &entry;
    return nullptr;
}

bool SendQueue::Push(MessagePtr message, uint32_t streamKey) {
    if (!skipStale_ && streamKey != kPongKey) streamKey = 0;
    size_t size = message->wireSize();
    size_t freed = 0;
    Entry* replaced = nullptr;
    if (streamKey != 0) {
        auto* it = FindStream(streamKey);
        if (it && it->second >= firstSeq_) {
            Entry& old = At(it->second - firstSeq_);
            bool started = it->second == firstSeq_ && headWritten_ > 0;
            if (old.message && !started) {
                replaced = &old;
                freed = old.message->wireSize();
            }
        }
    }
    if (bytes_ - freed + size > maxBytes_) return false;
    if (replaced) {
        replaced->message.reset();
        bytes_ -= freed;
        ++skipped_;
    }
    PushBack(std::move(message), streamKey, false);
    bytes_ += size;
    if (streamKey != 0) {
        uint64_t seq = firstSeq_ + count_ - 1;
        if (auto* it = FindStream(streamKey))
            it->second = seq;
        else
            pendingStream_.emplace_back(streamKey, seq);
    }
    return true;
}

bool SendQueue::PushDroppable(MessagePtr message, size_t budget) {
    size_t size = message->wireSize();
    if (size > budget || size > maxBytes_) {
        ++dropped_;
        return false;
    }
    while (droppableBytes_ + size > budget || bytes_ + size > maxBytes_) {
        if (droppableSeqs_.empty()) {
            ++dropped_;
            return false;
        }
        uint64_t seq = droppableSeqs_.front();
        droppableSeqs_.pop_front();
        if (seq < firstSeq_) continue;
        if (seq == firstSeq_ && headWritten_ > 0) continue;  // going out; counted until popped
        Entry& old = At(seq - firstSeq_);
        if (!old.message) continue;
        size_t n = old.message->wireSize();
        old.message.reset();
        bytes_ -= n;
        droppableBytes_ -= n;
        ++dropped_;
    }
    PushBack(std::move(message), 0, true);
    bytes_ += size;
    droppableBytes_ += size;
    droppableSeqs_.push_back(firstSeq_ + count_ - 1);
    return true;
}

void SendQueue::PushAlways(MessagePtr message) {
    bytes_ += message->wireSize();
    PushBack(std::move(message), 0, false);
}

void SendQueue::DropUnsent() {
    size_t keep = headWritten_ > 0 ? 1 : 0;
    while (count_ > keep) {
        Entry& back = At(count_ - 1);
        if (back.message) {
            bytes_ -= back.message->wireSize();
            if (back.droppable) droppableBytes_ -= back.message->wireSize();
        }
        PopBack();
    }
    pendingStream_.clear();
    droppableSeqs_.clear();
}

size_t SendQueue::Gather(std::vector<iovec>& out, size_t maxIov, size_t maxBytes) const {
    size_t total = 0;
    size_t offset = headWritten_;
    // The messages were last touched when they were queued, often long enough ago to be out
    // of the cache: ask for all of them first, so that their loads overlap.
    size_t ahead = std::min(count_, maxIov - std::min(maxIov, out.size()));
    for (size_t i = 0; i < ahead; ++i)
        __builtin_prefetch(At(i).message.get());
    for (size_t i = 0; i < count_; ++i) {
        if (out.size() >= maxIov || total >= maxBytes) break;
        const Entry& e = At(i);
        if (!e.message) continue;
        auto wire = e.message->wire();
        out.push_back({const_cast<uint8_t*>(wire.data() + offset), wire.size() - offset});
        total += wire.size() - offset;
        offset = 0;
    }
    return total;
}

void SendQueue::Consume(size_t n) {
    bytes_ -= n;
    while (n > 0 && count_ > 0) {
        auto& front = At(0);
        if (!front.message) {
            PopFront();
            continue;
        }
        size_t left = front.message->wireSize() - headWritten_;
        if (n < left) {
            headWritten_ += n;
            return;
        }
        n -= left;
        PopFront();
    }
    while (count_ > 0 && !At(0).message)
        PopFront();
}

MessagePtr SendQueue::PopFrame() {
    while (count_ > 0 && !At(0).message)
        PopFront();
    if (count_ == 0) return nullptr;
    MessagePtr m = At(0).message;
    bytes_ -= m->wireSize() - headWritten_;
    PopFront();
    return m;
}

void SendQueue::PushBack(MessagePtr message, uint32_t streamKey, bool droppable) {
    if (count_ == capacity_) Grow();
    Entry& e = At(count_);
    e.message = std::move(message);
    e.streamKey = streamKey;
    e.droppable = droppable;
    ++count_;
}

void SendQueue::Grow() {
    size_t capacity = capacity_ * 4;
    auto ring = std::make_unique<Entry[]>(capacity);
    for (size_t i = 0; i < count_; ++i)
        ring[i] = std::move(At(i));
    heap_ = std::move(ring);
    ring_ = heap_.get();
    capacity_ = capacity;
    head_ = 0;
}

void SendQueue::PopFront() {
    Entry& front = At(0);
    if (front.droppable && front.message) droppableBytes_ -= front.message->wireSize();
    if (front.streamKey != 0) {
        auto* it = FindStream(front.streamKey);
        if (it && it->second == firstSeq_) {
            *it = pendingStream_.back();
            pendingStream_.pop_back();
        }
    }
    // The written frame's place in the drop order goes with it: a receiver that keeps up would
    // otherwise keep one record per frame it was ever sent, for as long as it stays. Only an
    // audio frame has one: every place before the front's went when its own frame did, so for
    // anything else the drop order (on a line of its own) is not touched at all.
    if (front.droppable)
        while (!droppableSeqs_.empty() && droppableSeqs_.front() <= firstSeq_)
            droppableSeqs_.pop_front();
    front.message.reset();
    head_ = (head_ + 1) & (capacity_ - 1);
    --count_;
    ++firstSeq_;
    headWritten_ = 0;
    // A receiver that once fell far behind gives its large ring back when it has caught up.
    if (count_ == 0 && capacity_ > kKeepEntries) {
        heap_.reset();
        ring_ = inline_;
        capacity_ = kInlineEntries;
        head_ = 0;
    }
}

void SendQueue::PopBack() {
    At(count_ - 1).message.reset();
    --count_;
}

}  // namespace pendrix::relay
