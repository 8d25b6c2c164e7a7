// Writes interleaved floats (full scale +-1.0) to a WAV file: 8/16/24/32-bit integer
// or 32/64-bit float, WAVE_FORMAT_EXTENSIBLE with a channel mask beyond two channels
// (or when the speakers of one or two channels are not the usual ones).
//
//   auto* out = fs->CreateOutputHandler("six.wav", index);  // throws when it cannot create the file
//   out->SetSettings(48000, 6, {}, kTBSampleFormatInteger, 24);
//   out->Write(samples, frames);        // or SetBlockLength(n) and *out << block
//   bool ok = out->Close();             // sizes patched; false if anything was lost
#pragma once
#include <cstdint>
#include <vector>

#include "tb_block_output_handler.h"

class TBGenericWaveFileOutputHandler : public TBBlockOutputHandler {
public:
    // Creates (or truncates) the file; throws TBFileException when it cannot be created
    // and TBException when the conversion tool cannot be obtained.
    TBGenericWaveFileOutputHandler(const TBString& strFileIdentifier, TBToolManager* toolManager);
    // Closes the file as Close() does.
    ~TBGenericWaveFileOutputHandler() override;

protected:
    bool writeHeader() override;
    uint64_t dataByteLimit() const override;
    bool finishFile() override;
    bool unsignedBytes() const override { return true; }  // 8-bit WAV samples: 128 is silence
    std::vector<int32_t> reportedSpeakers() const override;

private:
    uint32_t headerSize() const { return 12 + 8 + fmtSize() + (hasFact() ? 12 : 0) + 8; }
    uint32_t fmtSize() const;
    // Non-PCM data carries a "fact" chunk with the frame count (RIFF rules; readers expect it).
    bool hasFact() const { return sampleFormat() == kTBSampleFormatFloat; }
    // Plain headers imply the speakers of one or two channels; anything else needs a mask.
    bool extensible() const { return channels() > 2 || channelMask() != (uint32_t(1) << channels()) - 1; }
};
