/*
 * Opens, runs and closes converter instances. resampleOpen checks the request, designs the
 * polyphase filter when the method asks for one, then allocates the instance, the polyphase state
 * and the interleaved input and output buffers. resampleBuffers reports how many input samples the
 * next block needs, and resampleProcess accepts exactly that count and either copies it or filters
 * it into the instance's output buffer, which it hands back. Reserved methods open successfully
 * without buffers, and processing with them is refused. handOver routes every failure to the
 * caller's chain or frees it.
 */
#include "resample.h"

#include <cstring>

#include "aligned_alloc.h"
#include "error_handler.h"
#include "polyphase.h"

namespace {

// Chosen by checkRequest from the method number; it decides which buffers resampleOpen takes and
// how a block is produced.
enum class Kind { PassThrough, Polyphase, Reserved };

// Method numbers: 0 pass-through; 1 and 10..17 polyphase (kernel index 7, or number - 10);
// 2, 3, 4 the flexible-filter and auxiliary methods, not part of this build; 1000..1013 reserved.
constexpr int32_t kPolyphaseFirst = 10;
constexpr int32_t kPolyphaseLast = 17;
constexpr int32_t kPolyphaseDefaultKernel = 7;
constexpr int32_t kReservedFirst = 1000;
constexpr int32_t kReservedLast = 1013;
// A sanity bound that keeps every interleaved count inside 32 bits.
constexpr int32_t kMaxChannels = 1024;

bool isPolyphase(int32_t method) { return method == 1 || (method >= kPolyphaseFirst && method <= kPolyphaseLast); }

}  // namespace

// The whole instance is one ALIGNED_CALLOC allocation, released field by field in releaseInstance.
struct Resampler {
    int32_t inputRate;
    int32_t outputRate;
    int32_t channels;
    int32_t inputBlockEstimate;
    int32_t outputBlock;
    int32_t method;
    int32_t subMethod;
    Kind kind;
    PolyphaseState polyphase;
    float* inputBuffer;   // interleaved, sized for the largest block
    float* outputBuffer;  // one output block
};

namespace {

// Polyphase sub-methods: 9 and 91 take a fixed output block, the only arrangement built here;
// 8 and 81 (fixed input block), 80 and 90 (two stages) and 7 (chosen from the rates) are known
// but not built.
ErrorRecord* checkSubMethod(int32_t subMethod) {
    switch (subMethod) {
    case 9:
    case 91:
        return nullptr;
    case 7:
    case 8:
    case 80:
    case 81:
    case 90:
        return ERROR_NEW("sub-method %d is not available, use 9 !", int(subMethod));
    default:
        return ERROR_NEW("Unknown mode !");
    }
}

// The channel count is checked first because every later block check divides by it. Block sizes
// are interleaved sample counts and must be whole frames: an output block of 1000 with 3 channels
// is refused, and an estimate of 0 is accepted.
ErrorRecord* checkRequest(int32_t inputRate, int32_t outputRate, int32_t channels, int32_t inputBlockEstimate,
                          int32_t outputBlock, int32_t method, int32_t subMethod, Kind* kind) {
    if (channels < 1 || channels > kMaxChannels) return ERROR_NEW("Invalid number of channels !");
    if (inputBlockEstimate < 0 || inputBlockEstimate % channels != 0)
        return ERROR_NEW("input block size inconsistent");
    if (outputBlock <= 0 || outputBlock % channels != 0) return ERROR_NEW("output block size inconsistent");
    if (method == 0) {
        // Only pass-through checks the rates here; polyphasePlan checks them for the polyphase
        // methods, and reserved methods never use them.
        if (inputRate < 1 || outputRate < 1) return ERROR_NEW("Invalid input frequencies !");
        if (inputRate != outputRate) return ERROR_NEW("pass-through needs equal rates !");
        *kind = Kind::PassThrough;
        return nullptr;
    }
    if (isPolyphase(method)) {
        *kind = Kind::Polyphase;
        return checkSubMethod(subMethod);
    }
    if (method >= kReservedFirst && method <= kReservedLast) {
        *kind = Kind::Reserved;
        return nullptr;
    }
    if (method >= 2 && method <= 4) return ERROR_NEW("method %d is not available !", int(method));
    return ERROR_NEW("Unknown mode !");
}

// Called from resampleOpen before all buffers exist as well as from resampleClose; a null instance
// is ignored.
void releaseInstance(Resampler* r) {
    if (!r) return;
    polyphaseRelease(&r->polyphase);
    alignedFree(r->inputBuffer);
    alignedFree(r->outputBuffer);
    alignedFree(r);
}

// Ownership of the chain passes to the caller when it gave somewhere to put it; otherwise it is
// freed here.
void handOver(ErrorRecord* chain, ErrorRecord** error) {
    if (error)
        *error = chain;
    else
        errorFree(chain);
}

// Counts frames, not samples. Pass-through needs as many input frames as it produces; a polyphase
// block's need can change from block to block.
int32_t inputFramesNeeded(const Resampler* r) {
    switch (r->kind) {
    case Kind::PassThrough:
        return r->outputBlock / r->channels;
    case Kind::Polyphase:
        return polyphaseInputFrames(&r->polyphase);
    case Kind::Reserved:
        break;
    }
    return 0;
}

}  // namespace

int resampleOpen(Resampler** handle, int32_t inputRate, int32_t outputRate, int32_t channels,
                 int32_t inputBlockEstimate, int32_t outputBlock, int32_t method, int32_t subMethod,
                 const ResamplerFilterRequest* filterRequest, ErrorRecord** error) {
    // Cleared first, so that a successful call leaves no chain behind.
    if (error) *error = nullptr;
    if (!handle) {
        handOver(ERROR_NEW("no handle given !"), error);
        return RESAMPLE_ERR_HANDLE;
    }
    *handle = nullptr;
    Kind kind = Kind::Reserved;
    if (ErrorRecord* e =
            checkRequest(inputRate, outputRate, channels, inputBlockEstimate, outputBlock, method, subMethod, &kind)) {
        handOver(e, error);
        return RESAMPLE_ERR_PARAMS;
    }

    PolyphasePlan plan{};
    int64_t maxInputFrames = outputBlock / channels;
    if (kind == Kind::Polyphase) {
        // Method 1 selects kernel index 7, methods 10..17 select 0..7; method 12 selects 2.
        const int32_t kernel = method == 1 ? kPolyphaseDefaultKernel : method - kPolyphaseFirst;
        if (ErrorRecord* e = polyphasePlan(&plan, inputRate, outputRate, outputBlock / channels, kernel, filterRequest)) {
            handOver(ERROR_ADD(e), error);
            return RESAMPLE_ERR_PARAMS;
        }
        maxInputFrames = plan.maxInputFrames;
        // The plan caps the frame count at 2^24, but up to 1024 channels can push the sample count
        // past 32 bits: 2^24 x 1024 is 2^34.
        if (maxInputFrames * channels > INT32_MAX) {
            handOver(ERROR_NEW("input block size inconsistent"), error);
            return RESAMPLE_ERR_PARAMS;
        }
    }

    auto* r = static_cast<Resampler*>(ALIGNED_CALLOC(1, sizeof(Resampler)));
    if (!r) {
        handOver(ERROR_NEW("out of memory !"), error);
        return RESAMPLE_ERR_HANDLE;
    }
    r->inputRate = inputRate;
    r->outputRate = outputRate;
    r->channels = channels;
    r->inputBlockEstimate = inputBlockEstimate;
    r->outputBlock = outputBlock;
    r->method = method;
    r->subMethod = subMethod;
    r->kind = kind;

    // A reserved method gets an instance with no buffers, which resampleProcess later refuses.
    if (kind != Kind::Reserved) {
        if (kind == Kind::Polyphase) {
            // The polyphase state is set up before the I/O buffers, so on failure releaseInstance
            // finds both buffer pointers as ALIGNED_CALLOC left them.
            if (ErrorRecord* e = polyphaseStart(&r->polyphase, plan, channels)) {
                releaseInstance(r);
                handOver(ERROR_ADD(e), error);
                return RESAMPLE_ERR_BUFFERS;
            }
        }
        // One frame beyond the largest block, as room for callers that round up.
        r->inputBuffer = static_cast<float*>(ALIGNED_CALLOC(size_t(maxInputFrames + 1) * size_t(channels), sizeof(float)));
        r->outputBuffer = static_cast<float*>(ALIGNED_CALLOC(size_t(outputBlock), sizeof(float)));
        if (!r->inputBuffer || !r->outputBuffer) {
            releaseInstance(r);
            handOver(ERROR_NEW("out of memory !"), error);
            return RESAMPLE_ERR_BUFFERS;
        }
    }
    *handle = r;
    return RESAMPLE_OK;
}

// A null handle reports a null buffer and zero counts. Reserved instances report zero output
// samples.
void resampleBuffers(Resampler* r, float** inputBuffer, int32_t* inputSamples, int32_t* outputSamples) {
    if (inputBuffer) *inputBuffer = r ? r->inputBuffer : nullptr;
    if (inputSamples) *inputSamples = r ? inputFramesNeeded(r) * r->channels : 0;
    if (outputSamples) *outputSamples = r && r->kind != Kind::Reserved ? r->outputBlock : 0;
}

// Returns 0 on success and 1 on any failure. The output buffer is reused, so the block returned is
// overwritten by the next call.
int resampleProcess(Resampler* r, const float* input, int32_t inputCount, float** output, int32_t* outputCount,
                    ErrorRecord** error) {
    if (error) *error = nullptr;
    if (output) *output = nullptr;
    if (outputCount) *outputCount = 0;
    if (!r || !output || !outputCount) {
        handOver(ERROR_NEW("no handle given !"), error);
        return 1;
    }
    if (r->kind == Kind::Reserved) {
        handOver(ERROR_NEW("mode %d sets up no conversion !", int(r->method)), error);
        return 1;
    }
    // Recomputed on every call: at 44100 to 48000 Hz (L = 160, M = 147) the input needed per block
    // differs from block to block.
    const int32_t needed = inputFramesNeeded(r) * r->channels;
    if (inputCount != needed || (!input && needed > 0)) {
        handOver(ERROR_NEW("input block size inconsistent"), error);
        return 1;
    }
    if (r->kind == Kind::PassThrough) {
        // The caller may pass the instance's own buffer as input; then the copy is skipped.
        if (input != r->outputBuffer) std::memmove(r->outputBuffer, input, size_t(needed) * sizeof(float));
    } else {
        polyphaseProcess(&r->polyphase, input, r->outputBuffer);
    }
    *output = r->outputBuffer;
    *outputCount = r->outputBlock;
    return 0;
}

int32_t resampleDelay(const Resampler* r) {
    return r && r->kind == Kind::Polyphase ? r->polyphase.plan.delay : 0;
}

void resampleClose(Resampler* r) { releaseInstance(r); }
