// The encoder's signal path is compiled twice from the same sources: a generic build and an SSE2
// build with two-stage overlap. Each compilation places its functions in its own namespace,
// mp3::generic or mp3::sse2, selected by VELMORA_MP3_BUILD; the data records they share live in
// namespace mp3 so both builds work on the same instance layout.
#pragma once

#ifndef VELMORA_MP3_BUILD
#define VELMORA_MP3_BUILD generic
#endif
