/*
 * Keeps a fixed-capacity circular store of float samples with separate read and write positions
 * and a fill count. write appends at the write index, read consumes from the read index, and peek
 * copies backwards from the write index without consuming anything. create must run first to give
 * the ring its capacity, and clear sets how many leading zeros later reads return before any
 * written sample.
 */
#include "delay_ring.h"

#include <algorithm>
#include <new>

namespace velmora {

// If allocation fails the store is emptied, so capacity() reports zero rather than a partial size.
bool DelayRing::create(uint32_t capacity) {
    try {
        store_.assign(capacity, 0.0f);
    } catch (const std::bad_alloc&) {
        store_.clear();
        return false;
    }
    clear(0);
    return true;
}

void DelayRing::clear(uint32_t samples) {
    std::fill(store_.begin(), store_.end(), 0.0f);
    readIndex_ = 0;
    // Clamped to the capacity: clear(10) on a ring of 8 leaves 8 zeros held, and read returns
    // those zeros before anything written later.
    fill_ = std::min<uint32_t>(samples, capacity());
    // Writing resumes just after the pre-filled zeros; when fill_ equals the capacity the modulo
    // wraps the index to 0, where readIndex_ also sits.
    writeIndex_ = capacity() ? fill_ % capacity() : 0;
}

bool DelayRing::write(const float* in, uint32_t n) {
    // Free space is checked before copying, so a failing call leaves the ring unchanged.
    if (n > capacity() - fill_) return false;
    for (uint32_t done = 0; done < n;) {
        // The copy takes at most two runs: up to the end of the store, then from its start once
        // the index wraps.
        const uint32_t run = std::min(n - done, capacity() - writeIndex_);
        std::copy(in + done, in + done + run, store_.begin() + writeIndex_);
        done += run;
        writeIndex_ = (writeIndex_ + run) % capacity();
    }
    fill_ += n;
    return true;
}

bool DelayRing::read(float* out, uint32_t n) {
    if (n > fill_) return false;
    for (uint32_t done = 0; done < n;) {
        const uint32_t run = std::min(n - done, capacity() - readIndex_);
        std::copy(store_.begin() + readIndex_, store_.begin() + readIndex_ + run, out + done);
        done += run;
        readIndex_ = (readIndex_ + run) % capacity();
    }
    fill_ -= n;
    return true;
}

bool DelayRing::peek(float* out, uint32_t n, uint32_t distance) const {
    // Widened to 64 bits so n + distance cannot wrap around before the comparison.
    if (uint64_t(n) + distance > fill_) return false;
    if (n == 0) return true;
    const uint32_t cap = capacity();
    // Starts n + distance samples behind the write index: capacity 8, writeIndex_ 2, n 3, distance
    // 1 gives (2 + 8 - 4) % 8 = 6, so indices 6, 7, 0 are copied.
    uint32_t index = (writeIndex_ + cap - (n + distance) % cap) % cap;
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = store_[index];
        index = index + 1 == cap ? 0 : index + 1;
    }
    return true;
}

}  // namespace velmora
