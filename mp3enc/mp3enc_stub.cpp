// Interface shell of the Layer III encoder: the coder itself is not built yet, so every
// open is refused. Nothing here ever writes a byte that could pass for an MP3 stream.
#include "mp3enc.h"

#include <cstring>

extern "C" {

int MP3ENC_CALL mp3encInit(int32_t expectedVersion, int32_t* libraryVersion) {
    if (libraryVersion) *libraryVersion = MP3ENC_API_VERSION;
    return expectedVersion == MP3ENC_API_VERSION ? MP3ENC_OK : MP3ENC_ERR_VERSION;
}
void MP3ENC_CALL mp3encSetDefaults(Mp3EncConfig* config) {
    if (config) std::memset(config, 0, sizeof *config);
}
int MP3ENC_CALL mp3encOpen(const Mp3EncConfig*, Mp3EncHandle* handle) {
    if (handle) *handle = nullptr;
    return MP3ENC_ERR_CONFIG;
}
int MP3ENC_CALL mp3encEncode(Mp3EncHandle, const float*, int32_t, uint8_t*, int32_t, int32_t* bytesProduced,
                             const uint8_t*, int32_t*, int32_t*) {
    if (bytesProduced) *bytesProduced = 0;
    return MP3ENC_ERR_CONFIG;
}
int MP3ENC_CALL mp3encGetInfo(Mp3EncHandle, Mp3EncInfo*) { return MP3ENC_OK; }
int MP3ENC_CALL mp3encFlushOutput(Mp3EncHandle, uint8_t*, int32_t* bytesProduced) {
    if (bytesProduced) *bytesProduced = 0;
    return MP3ENC_OK;
}
int32_t MP3ENC_CALL mp3encGetMarkerOffset(Mp3EncHandle) { return 0; }
int32_t MP3ENC_CALL mp3encGetGranuleCount(Mp3EncHandle) { return 0; }
void MP3ENC_CALL mp3encClose(Mp3EncHandle) {}
const int32_t* MP3ENC_CALL mp3encGetFrameList(Mp3EncHandle) { return nullptr; }
}
