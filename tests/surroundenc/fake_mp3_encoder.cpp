/*
 * A fake of the MP3 encoder's entry points whose state lives in file-scope globals shared by every
 * call until reset(). init checks the reported version, open records the configuration and returns
 * the record's address as the handle, and encode logs every call, stores samples and emits a
 * frame's marker bytes one call after its second granule arrives. After the first call with no
 * samples, input stays stopped and encode drains the pending frames, then returns
 * MP3ENC_END_OF_STREAM.
 */
#include "fake_mp3_encoder.h"

#include <algorithm>
#include <cstring>

namespace fake {
namespace {

Options gOptions;
Record gRecord;
int32_t gPendingGranules = 0;  // analysed, not yet turned into bytes
int32_t gGranulesAnalysed = 0;
// Cleared by the first empty call; later samples are then counted as drain calls, not stored.
bool gInputRunning = true;

int MP3ENC_CALL init(int32_t, int32_t* version) {
    if (version) *version = gOptions.reportedVersion;
    return gOptions.reportedVersion == MP3ENC_API_VERSION ? 0 : 3;
}
void MP3ENC_CALL setDefaults(Mp3EncConfig* c) { std::memset(c, 0, sizeof *c); }
int MP3ENC_CALL open(const Mp3EncConfig* c, Mp3EncHandle* h) {
    gRecord.config = *c;
    if (gOptions.refuseOpen) {
        *h = nullptr;
        return 1;
    }
    gRecord.open = true;
    *h = reinterpret_cast<Mp3EncHandle>(&gRecord);
    return 0;
}
int MP3ENC_CALL encode(Mp3EncHandle, const float* in, int32_t count, uint8_t* out, int32_t size, int32_t* produced,
                       const uint8_t*, int32_t* ancCount, int32_t*) {
    const int call = gRecord.calls++;
    *produced = 0;
    gRecord.inputCounts.push_back(count);
    gRecord.ancillaryCounts.push_back(ancCount ? *ancCount : -1);
    // Checked before the size test and before storing, so a failing call leaves counts but no
    // samples.
    if (call == gOptions.failEncodeAtCall) return 4;
    if (size < 1254) return 2;
    if (count > 0 && gInputRunning) {
        gRecord.samples.insert(gRecord.samples.end(), in, in + count);
        ++gGranulesAnalysed;
        // The frame takes what its ancillary reserve holds from the bytes given with its last granule.
        if (ancCount && *ancCount > 0 && gGranulesAnalysed % 2 == 0)
            *ancCount -= std::min(*ancCount, gOptions.ancillaryCapacityBits / 8);
    } else {
        gInputRunning = false;
        ++gRecord.zeroCalls;
    }
    // One granule of delay: a frame's bytes leave one call after its last granule arrived.
    if (gPendingGranules >= 2) {
        std::fill(out, out + gOptions.bytesPerFrame, uint8_t(0xA0));
        *produced = gOptions.bytesPerFrame;
        gPendingGranules -= 2;
    }
    if (count > 0 && gInputRunning) {
        ++gPendingGranules;
        return 0;
    }
    if (*produced == 0) {
        if (gPendingGranules > 0) {  // a frame whose last granule never came is not written
            gPendingGranules = 0;
        }
        return MP3ENC_END_OF_STREAM;
    }
    return 0;
}
// The ancillary capacity follows the option only when the configuration asked for an ancillary bit
// rate; otherwise it is 64.
int MP3ENC_CALL getInfo(Mp3EncHandle, Mp3EncInfo* info) {
    *info = {float(gRecord.config.bandwidth), 1201, 1254, 1, 1, 2,
             gRecord.config.ancillaryBitRate ? gOptions.ancillaryCapacityBits : 64};
    return 0;
}
void MP3ENC_CALL close(Mp3EncHandle) { gRecord.closed = true; }

}  // namespace

Options& options() { return gOptions; }
Record& record() { return gRecord; }
// Must run before each test, since every fake function shares these globals.
void reset() {
    gOptions = Options{};
    gRecord = Record{};
    gPendingGranules = 0;
    gGranulesAnalysed = 0;
    gInputRunning = true;
}
const Mp3EncApi kApi = {init, setDefaults, open, encode, getInfo, close};

}  // namespace fake
