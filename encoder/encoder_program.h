// The velmora_encoder console program: banner, argument check, input checks, the multichannel
// pre-scan, the encoding loop and the clean-up. Everything is printed to the standard error stream.
#pragma once
#include <stdint.h>

// Runs the whole program; returns the exit status (0 success, 1 any run without a complete output).
int runEncoderProgram(int argc, char** argv);

// A decision count as a share of the expected decisions: +infinity for a positive count when no
// decision was expected, not-a-number for 0 of 0.
float scanShare(uint32_t count, uint64_t expectedDecisions);
