// Writes interleaved floats (full scale +-1.0) as headerless little-endian samples:
// signed integers of 8 to 32 bits or IEEE floats of 32 or 64 bits.
#pragma once
#include "tb_block_output_handler.h"

class TBGenericRAWFileOutputHandler : public TBBlockOutputHandler {
public:
    // Creates (or truncates) the file; throws TBFileException when it cannot be created
    // and TBException when the conversion tool cannot be obtained.
    TBGenericRAWFileOutputHandler(const TBString& strFileIdentifier, TBToolManager* toolManager);
    ~TBGenericRAWFileOutputHandler() override;
};
