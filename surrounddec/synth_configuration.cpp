/*
 * Turns the result of reading one side-information packet into a configuration step, remembering
 * the last header and whether it was usable in the caller's SynthConfiguration, so that a repeated
 * identical header reports kUnchanged.
 */
#include "synth_configuration.h"

namespace velmora {

namespace {
constexpr int32_t kSurroundSlots = 6;
bool carriesSideInformation(int32_t sampleRate) { return sampleRate == 44100 || sampleRate == 48000; }
}  // namespace

ConfigurationStep configurationStep(SynthConfiguration& current, PayloadStatus status, const SpatialPayload& payload,
                                    int32_t sampleRate, int32_t outputChannels) {
    // A header read whole has at least the implicit level-difference group.
    if (status == PayloadStatus::kSkipped || payload.header.groups == 0) return ConfigurationStep::kUnread;
    const bool usable = status != PayloadStatus::kUnsupported && carriesSideInformation(sampleRate) &&
                        outputChannels >= kSurroundSlots;
    // A change in usability alone counts as a change, so a header that becomes usable again after
    // an unusable one reports kChanged and sets the synthesis up anew.
    const bool changed = !current.known || !(current.header == payload.header) || current.usable != usable;
    current.known = true;
    current.header = payload.header;
    current.usable = usable;
    if (!usable) return ConfigurationStep::kUnusable;
    return changed ? ConfigurationStep::kChanged : ConfigurationStep::kUnchanged;
}

}  // namespace velmora
