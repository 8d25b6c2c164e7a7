// The configuration step of the side information: whether a packet's header sets up surround
// synthesis for this stream, and whether it differs from the configuration in force. A header is
// usable with the standard configuration, at 44100 or 48000 Hz, for six or more output slots.
#pragma once
#include <stdint.h>

#include "spatial_payload_reader.h"

namespace velmora {

enum class ConfigurationStep {
    kUnchanged,  // usable and as before
    kChanged,    // usable and new: set the synthesis up (again)
    kUnusable,   // not usable: stereo from here on until a usable header comes
    kUnread,     // the header itself could not be read: this frame carries nothing
};

struct SynthConfiguration {
    bool known = false;  // a header was read before
    bool usable = false;
    PayloadHeader header;
};

// `status` and `payload` from the payload reader; updates `current`.
ConfigurationStep configurationStep(SynthConfiguration& current, PayloadStatus status, const SpatialPayload& payload,
                                    int32_t sampleRate, int32_t outputChannels);

}  // namespace velmora
