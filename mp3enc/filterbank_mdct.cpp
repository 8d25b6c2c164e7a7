// MDCT of ISO/IEC 11172-3 2.4.3.4.10 with the block windows, and the alias-reduction butterflies
// of 2.4.3.4.10.1 (Table B.9 coefficients).
#include <cmath>
#include <cstring>

#include "filterbank.h"

namespace mp3::VELMORA_MP3_BUILD {
namespace {

// ISO/IEC 11172-3 Table B.9.
constexpr double kAliasC[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

struct MdctTables {
    float window[4][36];
    // Window times kernel times the 1/9 (long) or 1/3 (short) that makes the lines the values a
    // standard decoder's inverse turns back into the input: lines are on the input's scale.
    float longKernel[4][18][36];
    float shortKernel[6][12];
    float cs[8], ca[8];
    MdctTables() {
        for (int n = 0; n < 36; ++n) {
            const double longWin = std::sin(M_PI / 36.0 * (n + 0.5));
            window[0][n] = float(longWin);
            window[1][n] = float(n < 18 ? longWin : n < 24 ? 1.0 : n < 30 ? std::sin(M_PI / 12.0 * (n - 18 + 0.5)) : 0.0);
            window[2][n] = float(n < 12 ? std::sin(M_PI / 12.0 * (n + 0.5)) : 0.0);
            window[3][n] = float(n < 6 ? 0.0 : n < 12 ? std::sin(M_PI / 12.0 * (n - 6 + 0.5)) : n < 18 ? 1.0 : longWin);
        }
        for (int type = 0; type < 4; ++type)
            for (int k = 0; k < 18; ++k)
                for (int n = 0; n < 36; ++n)
                    longKernel[type][k][n] =
                        float(window[type][n] * std::cos(M_PI / 72.0 * (2 * n + 1 + 18) * (2 * k + 1)) / 9.0);
        for (int k = 0; k < 6; ++k)
            for (int n = 0; n < 12; ++n)
                shortKernel[k][n] = float(window[2][n] * std::cos(M_PI / 24.0 * (2 * n + 1 + 6) * (2 * k + 1)) / 3.0);
        for (int i = 0; i < 8; ++i) {
            const double root = std::sqrt(1.0 + kAliasC[i] * kAliasC[i]);
            cs[i] = float(1.0 / root);
            ca[i] = float(kAliasC[i] / root);
        }
    }
};
const MdctTables kTables;

}  // namespace

const float* blockWindow(int blockType) { return kTables.window[blockType & 3]; }

void mdctLong(const SubbandBuffer& in, float lines[576], int blockType) {
    if (blockType == kBlockShort) return;
    const auto& kernel = kTables.longKernel[blockType & 3];
    for (int sb = 0; sb < kSubbands; ++sb) {
        const float* z = in.sample[sb];
        float* out = lines + 18 * sb;
        for (int k = 0; k < 18; ++k) {
            const float* m = kernel[k];
            float s = 0.0f;
            for (int n = 0; n < 36; ++n) s += m[n] * z[n];
            out[k] = s;
        }
    }
}

void mdctShort(const SubbandBuffer& in, float lines[576]) {
    for (int sb = 0; sb < kSubbands; ++sb) {
        for (int w = 0; w < 3; ++w) {
            const float* z = in.sample[sb] + 6 + 6 * w;
            float* out = lines + 192 * w + 6 * sb;
            for (int k = 0; k < 6; ++k) {
                const float* m = kTables.shortKernel[k];
                float s = 0.0f;
                for (int n = 0; n < 12; ++n) s += m[n] * z[n];
                out[k] = s;
            }
        }
    }
}

void aliasReduce(float lines[576]) {
    for (int sb = 0; sb < kSubbands - 1; ++sb) {
        float* up = lines + 18 * sb + 17;
        float* down = lines + 18 * (sb + 1);
        for (int i = 0; i < 8; ++i) {
            const float bu = up[-i];
            const float bd = down[i];
            up[-i] = bu * kTables.cs[i] + bd * kTables.ca[i];
            down[i] = bd * kTables.cs[i] - bu * kTables.ca[i];
        }
    }
}

}  // namespace mp3::VELMORA_MP3_BUILD
