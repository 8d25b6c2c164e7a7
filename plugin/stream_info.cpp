/*
 * Probes a file with a decoder handle opened and closed within the call, after skipping any ID3v2
 * tag.
 */
#include "stream_info.h"

#include <cstdio>
#include <cstring>

#include "file_io.h"
#include "id3_tags.h"

namespace velmora {

int streamInformation(const char* path, SurdecInfo& info) {
    std::memset(&info, 0, sizeof info);
    FILE* f = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr) return -1;
    id3v2Skip(f);
    // The analyser counts the stream's bytes from the first byte it is given.
    const int64_t streamStart = fileTell(f);
    SurroundDecoder* decoder = nullptr;
    static_assert(kInitBytes <= 65536);
    uint8_t bytes[kInitBytes];
    int result = -1;
    // A short read after the tag leaves the result at -1 and info still zeroed by the first
    // memset.
    if (surdecOpen(&decoder, 6) == kSurdecOk && std::fread(bytes, 1, kInitBytes, f) == kInitBytes) {
        const int64_t size = fileSize(f);
        fileSeek(f, 0, SEEK_SET);
        // The size given to the decoder is counted from streamStart, so a file no longer than its
        // tag fails here; any failure zeroes info again, so no partial result is returned.
        if (streamStart >= 0 && size > streamStart &&
            surdecInit(decoder, bytes, kInitBytes, size - streamStart, 1) == kSurdecOk &&
            surdecInformation(decoder, &info) == kSurdecOk)
            result = 0;
        else
            std::memset(&info, 0, sizeof info);
    }
    surdecClose(decoder);
    std::fclose(f);
    return result;
}

}  // namespace velmora
