#include "server/relay/send_queue.h"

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
            Entry& old = entries_[it->second - firstSeq_];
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
    entries_.push_back({std::move(message), streamKey});
    bytes_ += size;
    if (streamKey != 0) {
        uint64_t seq = firstSeq_ + entries_.size() - 1;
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
        Entry& old = entries_[seq - firstSeq_];
        if (!old.message) continue;
        size_t n = old.message->wireSize();
        old.message.reset();
        bytes_ -= n;
        droppableBytes_ -= n;
        ++dropped_;
    }
    entries_.push_back({std::move(message), 0, true});
    bytes_ += size;
    droppableBytes_ += size;
    droppableSeqs_.push_back(firstSeq_ + entries_.size() - 1);
    return true;
}

void SendQueue::PushAlways(MessagePtr message) {
    bytes_ += message->wireSize();
    entries_.push_back({std::move(message), 0});
}

void SendQueue::DropUnsent() {
    size_t keep = headWritten_ > 0 ? 1 : 0;
    while (entries_.size() > keep) {
        if (auto& m = entries_.back().message) {
            bytes_ -= m->wireSize();
            if (entries_.back().droppable) droppableBytes_ -= m->wireSize();
        }
        entries_.pop_back();
    }
    pendingStream_.clear();
    droppableSeqs_.clear();
}

size_t SendQueue::Gather(std::vector<iovec>& out, size_t maxIov, size_t maxBytes) const {
    size_t total = 0;
    size_t offset = headWritten_;
    for (const auto& e : entries_) {
        if (out.size() >= maxIov || total >= maxBytes) break;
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
    while (n > 0 && !entries_.empty()) {
        auto& front = entries_.front();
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
    while (!entries_.empty() && !entries_.front().message)
        PopFront();
}

MessagePtr SendQueue::PopFrame() {
    while (!entries_.empty() && !entries_.front().message)
        PopFront();
    if (entries_.empty()) return nullptr;
    MessagePtr m = entries_.front().message;
    bytes_ -= m->wireSize() - headWritten_;
    PopFront();
    return m;
}

void SendQueue::PopFront() {
    const Entry& front = entries_.front();
    if (front.droppable && front.message) droppableBytes_ -= front.message->wireSize();
    if (front.streamKey != 0) {
        auto* it = FindStream(front.streamKey);
        if (it && it->second == firstSeq_) {
            *it = pendingStream_.back();
            pendingStream_.pop_back();
        }
    }
    entries_.pop_front();
    ++firstSeq_;
    headWritten_ = 0;
}

}  // namespace pendrix::relay
