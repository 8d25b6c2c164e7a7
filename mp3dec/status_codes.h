// Status codes of the decoder library's inner objects: the top two bits give the class
// (00 success, 01 info, 10 warning, 11 error), the next bits the component, the low 16 bits
// the number.
#pragma once
#include <stdint.h>

namespace velmora {

constexpr uint32_t kSscSuccess = 0x00000000;
constexpr uint32_t kSscBadParameter = 0xC0000001;
constexpr uint32_t kSscNoMemory = 0xC0000002;
constexpr uint32_t kSscInvalidHandle = 0xC0000003;
constexpr uint32_t kSscIoGeneric = 0x80010001;
constexpr uint32_t kSscIoOpenFailed = 0x80010002;
constexpr uint32_t kSscIoCloseFailed = 0x80010003;
constexpr uint32_t kSscIoReadError = 0x80010004;
constexpr uint32_t kSscCrcError = 0x41010001;
constexpr uint32_t kSscNotEnoughMainData = 0x41010002;
constexpr uint32_t kSscDecoderGeneric = 0xC1010001;
constexpr uint32_t kSscWrongLayer = 0xC1010002;
constexpr uint32_t kSscBufferTooSmall = 0xC1010003;
constexpr uint32_t kSscSyncSearched = 0x81010001;
constexpr uint32_t kSscSyncLost = 0x81010002;
constexpr uint32_t kSscSyncNeedData = 0x81010003;
constexpr uint32_t kSscSyncEof = 0x81010004;

// Codes above 0xBFFFFFFF are errors; info and warning codes never count as failures.
constexpr bool sscIsError(uint32_t code) { return code > 0xBFFFFFFFu; }
constexpr bool sscIsSuccessOrInfo(uint32_t code) { return (code >> 30) <= 1u; }

}  // namespace velmora
