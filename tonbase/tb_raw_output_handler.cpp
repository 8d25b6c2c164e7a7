/*
 * Ties the raw writer to TBBlockOutputHandler and passes its constructor name for exception
 * messages. The destructor calls Close before the base is destroyed.
 */
#include "tb_raw_output_handler.h"

TBGenericRAWFileOutputHandler::TBGenericRAWFileOutputHandler(const TBString& strFileIdentifier,
                                                             TBToolManager* toolManager)
    : TBBlockOutputHandler(strFileIdentifier, toolManager,
                           "TBGenericRAWFileOutputHandler::TBGenericRAWFileOutputHandler()") {}

TBGenericRAWFileOutputHandler::~TBGenericRAWFileOutputHandler() { Close(); }
