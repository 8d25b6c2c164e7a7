// Decoder floats to the 16-bit samples the host's output takes.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace velmora {

// Full scale +-1.0 becomes +-32768: the scaled value is clamped to [-32768, 32767] and rounded to
// the nearest integer, halves away from zero (as the WAV library rounds, so that both give the
// same codes). NaN becomes 0.
void floatToPcm16(const float* in, int16_t* out, size_t count);

// A one-channel stream fills only slot 0 of each group of `slots` samples; the host is given it
// in slots 0 and 1.
void copySlot0ToSlot1(int16_t* samples, size_t count, int slots);

}  // namespace velmora
