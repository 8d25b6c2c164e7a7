/*
 * Hands the command line to runEncoderProgram and returns its exit status.
 */
#include "encoder_program.h"

int main(int argc, char** argv) { return runEncoderProgram(argc, argv); }
