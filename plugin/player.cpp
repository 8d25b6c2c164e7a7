#include "player.h"

#include <cstring>

#include "file_io.h"
#include "stream_info.h"

namespace velmora {
namespace {

// Releases what play acquired before the decode thread started.
void releasePlayback(Player& p) {
    surdecClose(p.decoder);
    p.decoder = nullptr;
    if (p.file != nullptr) std::fclose(p.file);
    p.file = nullptr;
}

// Closes the output and ends the visualisation if play opened them, each once: a host may stop
// when nothing plays, or stop twice, and its output need not expect a close without an open.
void closeOutput(Player& p) {
    if (p.output != nullptr) p.output->Close();
    p.output = nullptr;
    if (p.visualisationOpen && p.module->SAVSADeInit) p.module->SAVSADeInit();
    p.visualisationOpen = false;
}

}  // namespace

int playerPlay(Player& p, const char* path) {
    VelmoraInModule& m = *p.module;
    VelmoraOutModule* out = m.outMod;
    // A path the host could not have given (beyond its limit) fails like a missing file.
    if (path == nullptr || std::strlen(path) >= sizeof p.currentPath) return -1;
    // A host that plays again without stopping would leave a second thread on the same state.
    if (p.thread != nullptr) playerStop(p);
    std::memcpy(p.currentPath, path, std::strlen(path) + 1);
    readTags(p.currentPath, p.tags);

    // A file without stream information starts nothing; -1 lets the host go on to the next one.
    SurdecInfo probe;
    if (streamInformation(p.currentPath, probe) != 0) return -1;
    // The output entries playback cannot do without; the others (mixer, pause, flush, clocks) and
    // the visualisation, DSP and set-info entries are used only when the host offers them.
    if (out == nullptr || !out->Open || !out->Close || !out->Write || !out->CanWrite || !out->IsPlaying) return 1;

    p.file = std::fopen(p.currentPath, "rb");
    if (p.file == nullptr) return 1;
    id3v2Skip(p.file);
    if (surdecOpen(&p.decoder, kMaxOutputChannels) != kSurdecOk) {
        p.decoder = nullptr;
        releasePlayback(p);
        return 1;
    }
    p.streamStart = fileTell(p.file);
    if (p.streamStart < 0 || std::fread(p.input, 1, kInputBytes, p.file) < size_t(kInputBytes)) {
        releasePlayback(p);
        return -1;
    }
    const int64_t size = fileSize(p.file);
    fileSeek(p.file, 0, SEEK_SET);
    id3v2Skip(p.file);
    fileSeek(p.file, p.streamStart, SEEK_SET);

    SurdecInfo info;
    if (size <= p.streamStart || surdecInit(p.decoder, p.input, kInputBytes, size - p.streamStart, 1) != kSurdecOk ||
        surdecInformation(p.decoder, &info) != kSurdecOk || info.outputChannels < 1 ||
        info.outputChannels > kMaxOutputChannels || info.sampleRate <= 0) {
        releasePlayback(p);
        return -1;
    }
    p.bitsPerSample = 16;
    p.sampleRate = info.sampleRate;
    p.streamChannels = info.streamChannels;
    p.lengthMs = info.lengthMs;
    p.surroundActive = info.surroundPresent == 2 ? p.settings->surround : kSurroundOff;
    // Surround is asked for whenever the user wants it, not only when the first bytes showed side
    // information: a file whose first packets are damaged turns to surround at its first good one.
    p.surroundRequest = p.settings->surround;
    // Stereo playback still opens six channels and leaves all but the first two silent.
    p.outputChannels = p.surroundActive == kSurroundOn ? kMaxOutputChannels : info.outputChannels;
    p.surroundDecoded.store(0);

    p.decodePositionMs.store(0);
    p.positionBaseMs = 0;
    p.framesSinceBase = 0;
    p.paused = 0;
    p.seekRequest.store(-1);
    // A new stream starts at a frame boundary: no half of another file's frame goes out first.
    p.halfIndex = 0;
    p.floatCount = 0;

    const int latency = out->Open(p.sampleRate, p.outputChannels, p.bitsPerSample, -1, -1);
    if (latency < 0) {
        releasePlayback(p);
        return 1;
    }
    p.output = out;
    if (m.SetInfo) m.SetInfo(int(info.bitrate / 1000), p.sampleRate / 1000, p.streamChannels, 1);
    if (m.SAVSAInit) {
        m.SAVSAInit(latency, p.sampleRate);
        p.visualisationOpen = true;
    }
    if (m.VSASetInfo) m.VSASetInfo(p.sampleRate, p.outputChannels);
    if (out->SetVolume) out->SetVolume(-666);

    p.kill.store(0);
    p.thread = platform::threadStart(decodeThreadMain, &p);
    if (p.thread == nullptr) {
        closeOutput(p);
        releasePlayback(p);
        return 1;
    }
    return 0;
}

void playerStop(Player& p) {
    VelmoraInModule& m = *p.module;
    if (p.output != nullptr && p.output->Flush) p.output->Flush(0);
    if (p.thread != nullptr) {
        p.kill.store(1);
        if (platform::threadWait(p.thread) != platform::WaitResult::Ended) {
            platform::messageBox(m.hMainWindow, "error asking thread to die!\n", "error killing decode thread",
                                 platform::kMbOk);
            platform::threadTerminate(p.thread);
        }
        platform::threadClose(p.thread);
        p.thread = nullptr;
    }
    // Only now is the decode thread no longer writing it.
    std::memset(p.floatBlock, 0, sizeof p.floatBlock);
    if (p.decoder != nullptr && surdecClose(p.decoder) != kSurdecOk) std::printf("Error closing decoder\n");
    p.decoder = nullptr;
    if (p.file != nullptr) std::fclose(p.file);
    p.file = nullptr;
    closeOutput(p);
}

void playerPause(Player& p) {
    p.paused = 1;
    const VelmoraOutModule* out = p.module->outMod;
    if (out != nullptr && out->Pause) out->Pause(1);
}

void playerUnpause(Player& p) {
    p.paused = 0;
    const VelmoraOutModule* out = p.module->outMod;
    if (out != nullptr && out->Pause) out->Pause(0);
}

int playerOutputTime(const Player& p) {
    const VelmoraOutModule* out = p.module->outMod;
    // Without the output's clocks, the time is what has been handed to it.
    if (out == nullptr || !out->GetOutputTime || !out->GetWrittenTime) return p.decodePositionMs.load();
    return out->GetOutputTime() + p.decodePositionMs.load() - out->GetWrittenTime();
}

void playerRequestSeek(Player& p, int ms) { p.seekRequest.store(ms < 0 ? 0 : ms); }

}  // namespace velmora
