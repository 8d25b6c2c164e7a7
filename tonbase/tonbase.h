// Tonbase2: the audio file library. Typical use:
//   TBLibraryManager lm;
//   auto* fs = dynamic_cast<TBFileSubsystem*>(lm.AcquireSubsystem(lm.GetSubsystemTypeIds()[0]));
//   int32_t index = 0;                                   // 0: detect the file type
//   TBFileInputHandler* in = fs->CreateInputHandler("in.wav", index);
//   in->SetBlockLength(1152); (*in) >> block; in->IsGood(); in->GetFramesRead();
//   lm.ReleaseSubsystem(fs);                             // destroys its handlers
#pragma once

#include "tb_exception.h"
#include "tb_file_handler.h"
#include "tb_file_subsystem.h"
#include "tb_interfaces.h"
#include "tb_library_manager.h"
#include "tb_raw_input_handler.h"
#include "tb_raw_output_handler.h"
#include "tb_tool_manager.h"
#include "tb_tools.h"
#include "tb_wave_input_handler.h"
#include "tb_wave_output_handler.h"
