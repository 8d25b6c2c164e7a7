// The granule pipeline of one build: stage A analyses the new granule into its ring slot,
// stage B codes a granule analysed on an earlier call and writes finished frames.
#pragma once
#include <stdint.h>

#include "build_variant.h"
#include "encoder_instance.h"

namespace mp3::VELMORA_MP3_BUILD {

void prepareInstance(EncoderInstance& e);
int MP3ENC_CALL encodeGranule(Mp3EncHandle handle, const float* input, int32_t inputCount, uint8_t* output, int32_t outputSize,
                  int32_t* bytesProduced, const uint8_t* ancillary, int32_t* ancillaryCount, int32_t* markerRequest);
// Stage A in three steps: the time signal, stereo pre-processing and block types of the new
// granule; filter bank and psychoacoustic model of one channel; the stereo decision, the
// ancillary bytes and the slot's completion.
void stageAnalyseStart(EncoderInstance& e, const float* input, int32_t inputCount);
void stageAnalyseChannel(EncoderInstance& e, int channel);
void stageAnalyseFinish(EncoderInstance& e, const uint8_t* ancillary, int32_t* ancillaryCount);
int stageCode(EncoderInstance& e, uint8_t* output, int32_t outputSize, int32_t* bytesProduced, int32_t* markerRequest);

}  // namespace mp3::VELMORA_MP3_BUILD
