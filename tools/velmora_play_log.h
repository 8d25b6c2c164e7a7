// velmora_play's report: one line per event on standard output, whole lines even when the
// plug-in's decode thread reports at the same time.
#pragma once
#include <string>

namespace velmora_play {

void emitLine(const std::string& line);

}  // namespace velmora_play
