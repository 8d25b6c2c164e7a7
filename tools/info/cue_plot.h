// The level cues of a stream as a picture: one heat map per channel (L, the reference, shows
// only where it is active), time across, cue bands up, the level against L in colour with its
// scale in dB beside; where a channel is inactive or a frame has no side information, greys.
#pragma once
#include <string>

#include "cue_survey.h"
#include "indexed_image.h"

IndexedImage drawCuePlot(const StreamSurvey& survey, const std::string& title);
