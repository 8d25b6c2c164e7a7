#include "tb_wave_output_handler.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kConstructorMethod = "TBGenericWaveFileOutputHandler::TBGenericWaveFileOutputHandler()";
constexpr int kSpeakerBits = 18;  // channel-mask positions defined for WAVE_FORMAT_EXTENSIBLE
// RIFF sizes are 32-bit: the whole RIFF body, pad byte included, must stay below 4 GiB.
constexpr uint64_t kMaxRiffSize = 0xFFFFFFFFu;
// The size field of a chunk whose size is not known when its header is written.
constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;

// The fixed tail of KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT (ksmedia.h) after the tag.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

void put16(uint8_t*& p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p += 2;
}
void put32(uint8_t*& p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p, v >> 16);
}
void putId(uint8_t*& p, const char* id) {
    std::memcpy(p, id, 4);
    p += 4;
}

}  // namespace

TBGenericWaveFileOutputHandler::TBGenericWaveFileOutputHandler(const TBString& strFileIdentifier,
                                                               TBToolManager* toolManager)
    : TBBlockOutputHandler(strFileIdentifier, toolManager, kConstructorMethod) {}

TBGenericWaveFileOutputHandler::~TBGenericWaveFileOutputHandler() { Close(); }

uint32_t TBGenericWaveFileOutputHandler::fmtSize() const {
    if (extensible()) return 40;                             // WAVEFORMATEXTENSIBLE
    return sampleFormat() == kTBSampleFormatFloat ? 18 : 16;  // WAVEFORMATEX / PCMWAVEFORMAT
}

std::vector<int32_t> TBGenericWaveFileOutputHandler::reportedSpeakers() const {
    std::vector<int32_t> speakers;
    if (extensible())
        for (int k = 0; k < kSpeakerBits; ++k)
            if (channelMask() & (uint32_t(1) << k)) speakers.push_back(k + 1);
    return speakers;
}

uint64_t TBGenericWaveFileOutputHandler::dataByteLimit() const {
    return kMaxRiffSize - (headerSize() - 8) - 1;  // room for the pad byte
}

bool TBGenericWaveFileOutputHandler::writeHeader() {
    // Sizes are patched when the file is finished; a sequential stream (a pipe) cannot go back,
    // so it says "unknown" as other writers do, and its readers read to the end of the stream.
    const uint32_t pending = file().IsSequential() ? kUnknownSize : 0;
    uint8_t header[12 + 8 + 40 + 12 + 8];
    uint8_t* p = header;
    putId(p, "RIFF");
    put32(p, pending);
    putId(p, "WAVE");
    putId(p, "fmt ");
    put32(p, fmtSize());
    const uint32_t tag = sampleFormat() == kTBSampleFormatFloat ? 3 : 1;
    put16(p, extensible() ? 0xFFFE : tag);
    put16(p, channels());
    put32(p, sampleRate());
    put32(p, uint32_t(uint64_t(sampleRate()) * frameBytes()));
    put16(p, frameBytes());
    put16(p, bits());
    if (fmtSize() >= 18) put16(p, extensible() ? 22 : 0);
    if (extensible()) {
        put16(p, bits());  // valid bits: every bit of the container carries signal
        put32(p, channelMask());
        put16(p, tag);
        std::memcpy(p, kSubFormatTail, sizeof kSubFormatTail);
        p += sizeof kSubFormatTail;
    }
    if (hasFact()) {
        putId(p, "fact");
        put32(p, 4);
        put32(p, pending);
    }
    putId(p, "data");
    put32(p, pending);
    return file().Write(header, size_t(p - header));
}

bool TBGenericWaveFileOutputHandler::finishFile() {
    // A pad byte would be read as a sample by a reader that reads to the end of the stream.
    if (file().IsSequential()) return true;
    bool ok = true;
    const uint64_t data = dataBytes();
    if (data & 1) {
        const uint8_t pad = 0;
        ok = file().Write(&pad, 1) && ok;
    }
    uint8_t field[4];
    uint8_t* p = field;
    put32(p, uint32_t(headerSize() - 8 + data + (data & 1)));
    ok = file().WriteAt(4, field, 4) && ok;
    p = field;
    put32(p, uint32_t(data));
    ok = file().WriteAt(headerSize() - 4, field, 4) && ok;
    if (hasFact()) {
        p = field;
        put32(p, uint32_t(std::min<uint64_t>(data / frameBytes(), 0xFFFFFFFFu)));
        ok = file().WriteAt(12 + 8 + fmtSize() + 8, field, 4) && ok;
    }
    return ok;
}
