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
    // The MDCT of 2N inputs is an N-point DCT-IV of the folded input (N = 18 long, 6 short):
    // cos(pi / N (m + 1/2)(k + 1/2)) times the 1/9 (long) or 1/3 (short) that makes the lines
    // the values a standard decoder's inverse turns back into the input: lines are on the
    // input's scale.
    float longKernel[18][18];
    float shortKernel[6][6];
    float cs[8], ca[8];
    MdctTables() {
        for (int n = 0; n < 36; ++n) {
            const double longWin = std::sin(M_PI / 36.0 * (n + 0.5));
            window[0][n] = float(longWin);
            window[1][n] = float(n < 18 ? longWin : n < 24 ? 1.0 : n < 30 ? std::sin(M_PI / 12.0 * (n - 18 + 0.5)) : 0.0);
            window[2][n] = float(n < 12 ? std::sin(M_PI / 12.0 * (n + 0.5)) : 0.0);
            window[3][n] = float(n < 6 ? 0.0 : n < 12 ? std::sin(M_PI / 12.0 * (n - 6 + 0.5)) : n < 18 ? 1.0 : longWin);
        }
        for (int k = 0; k < 18; ++k)
            for (int m = 0; m < 18; ++m) longKernel[k][m] = float(std::cos(M_PI / 18.0 * (m + 0.5) * (k + 0.5)) / 9.0);
        for (int k = 0; k < 6; ++k)
            for (int m = 0; m < 6; ++m) shortKernel[k][m] = float(std::cos(M_PI / 6.0 * (m + 0.5) * (k + 0.5)) / 3.0);
        for (int i = 0; i < 8; ++i) {
            const double root = std::sqrt(1.0 + kAliasC[i] * kAliasC[i]);
            cs[i] = float(1.0 / root);
            ca[i] = float(kAliasC[i] / root);
        }
    }
};

// Folds 2N windowed inputs into the N inputs of the DCT-IV (h = N / 2):
// u[m] = -x[3h - 1 - m] - x[3h + m] for m < h, u[m] = x[m - h] - x[3h - 1 - m] otherwise.
template <int N>
void fold(const float* x, float* u) {
    constexpr int h = N / 2;
    for (int m = 0; m < h; ++m) u[m] = -x[3 * h - 1 - m] - x[3 * h + m];
    for (int m = h; m < N; ++m) u[m] = x[m - h] - x[3 * h - 1 - m];
}

const MdctTables kTables;

}  // namespace

const float* blockWindow(int blockType) { return kTables.window[blockType & 3]; }

void mdctLong(const SubbandBuffer& in, float lines[576], int blockType) {
    if (blockType == kBlockShort) return;
    const float* window = kTables.window[blockType & 3];
    for (int sb = 0; sb < kSubbands; ++sb) {
        const float* z = in.sample[sb];
        float x[36], u[18];
        for (int n = 0; n < 36; ++n) x[n] = window[n] * z[n];
        fold<18>(x, u);
        float* out = lines + 18 * sb;
        float sum[18] = {};
        for (int n = 0; n < 18; ++n) {
            const float* m = kTables.longKernel[n];  // symmetric: row n is column n
            for (int k = 0; k < 18; ++k) sum[k] += m[k] * u[n];
        }
        for (int k = 0; k < 18; ++k) out[k] = sum[k];
    }
}

void mdctShort(const SubbandBuffer& in, float lines[576]) {
    const float* window = kTables.window[kBlockShort];
    for (int sb = 0; sb < kSubbands; ++sb) {
        for (int w = 0; w < 3; ++w) {
            const float* z = in.sample[sb] + 6 + 6 * w;
            float x[12], u[6];
            for (int n = 0; n < 12; ++n) x[n] = window[n] * z[n];
            fold<6>(x, u);
            float* out = lines + 192 * w + 6 * sb;
            for (int k = 0; k < 6; ++k) {
                const float* m = kTables.shortKernel[k];
                float s = 0.0f;
                for (int n = 0; n < 6; ++n) s += m[n] * u[n];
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
