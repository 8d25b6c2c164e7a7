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
void stageAnalyse(EncoderInstance& e, const float* input, int32_t inputCount, const uint8_t* ancillary,
                    int32_t* ancillaryCount);
int stageCode(EncoderInstance& e, uint8_t* output, int32_t outputSize, int32_t* bytesProduced, int32_t* markerRequest);

}  // namespace mp3::VELMORA_MP3_BUILD
