// Polyphase analysis of ISO/IEC 11172-3 (2.4.3.4.2, Annex C Figure C.4): window, 64 partial
// sums, 32 x 64 matrixing folded into a 32 x 32 cosine product.
#include <cmath>
#include <cstring>

#include "filterbank.h"

namespace mp3::VELMORA_MP3_BUILD {
namespace {

// The low-pass prototype h[i], i = 0..256, h[512 - i] = h[i], in units of 2^-16: the standard's
// synthesis window D[i] (Table B.3, exact multiples of 2^-16) with the sign of every odd group of
// 64 turned. The analysis window of Table C.1 is C[i] = D[i] / 32 = h[i] (-1)^(i / 64) / 32; the
// alternating sign is the (-1)^j of the cosine modulation folded into the partial sums.
constexpr int32_t kPrototype[257] = {
    0, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -3,
    -3, -4, -4, -5, -5, -6, -7, -7, -8, -9, -10, -11,
    -13, -14, -16, -17, -19, -21, -24, -26, -29, -31, -35, -38,
    -41, -45, -49, -53, -58, -63, -68, -73, -79, -85, -91, -97,
    -104, -111, -117, -125, -132, -139, -147, -154, -161, -169, -176, -183,
    -190, -196, -202, -208, -213, -218, -222, -225, -227, -228, -228, -227,
    -224, -221, -215, -208, -200, -189, -177, -163, -146, -127, -106, -83,
    -57, -29, 2, 36, 72, 111, 153, 197, 244, 294, 347, 401,
    459, 519, 581, 645, 711, 779, 848, 919, 991, 1064, 1137, 1210,
    1283, 1356, 1428, 1498, 1567, 1634, 1698, 1759, 1817, 1870, 1919, 1962,
    2001, 2032, 2057, 2075, 2085, 2087, 2080, 2063, 2037, 2000, 1952, 1893,
    1822, 1739, 1644, 1535, 1414, 1280, 1131, 970, 794, 605, 402, 185,
    -45, -288, -545, -814, -1095, -1388, -1692, -2006, -2330, -2663, -3004, -3351,
    -3705, -4063, -4425, -4788, -5153, -5517, -5879, -6237, -6589, -6935, -7271, -7597,
    -7910, -8209, -8491, -8755, -8998, -9219, -9416, -9585, -9727, -9838, -9916, -9959,
    -9966, -9935, -9863, -9750, -9592, -9389, -9139, -8840, -8492, -8092, -7640, -7134,
    -6574, -5959, -5288, -4561, -3776, -2935, -2037, -1082, -70, 998, 2122, 3300,
    4533, 5818, 7154, 8540, 9975, 11455, 12980, 14548, 16155, 17799, 19478, 21189,
    22929, 24694, 26482, 28289, 30112, 31947, 33791, 35640, 37489, 39336, 41176, 43006,
    44821, 46617, 48390, 50137, 51853, 53534, 55178, 56778, 58333, 59838, 61289, 62684,
    64019, 65290, 66494, 67629, 68692, 69679, 70590, 71420, 72169, 72835, 73415, 73908,
    74313, 74630, 74856, 74992, 75038,};

struct PolyphaseTables {
    float window[512];
    // Matrixing after folding, cos((2k + 1) u pi / 64) for subbands k = 0..15 and u = 0..31,
    // stored by u so that all sixteen subbands take the same u in one step.
    float cosine[32][kSubbands / 2];
    PolyphaseTables() {
        for (int i = 0; i < 512; ++i) {
            const int h = i <= 256 ? kPrototype[i] : kPrototype[512 - i];
            window[i] = float(double((i / 64) & 1 ? -h : h) / (65536.0 * 32.0));
        }
        for (int u = 0; u < 32; ++u)
            for (int k = 0; k < kSubbands / 2; ++k) cosine[u][k] = float(std::cos((2 * k + 1) * u * M_PI / 64.0));
    }
};
const PolyphaseTables kTables;

}  // namespace

float analysisWindow(int i) { return kTables.window[i & 511]; }

void polyanaReset(PolyphaseState& state) {
    std::memset(state.ring, 0, sizeof state.ring);
    state.position = 0;
}

void polyanaProcess(PolyphaseState& state, const float* time, int stride, SubbandBuffer& out) {
    for (int sb = 0; sb < kSubbands; ++sb)
        std::memcpy(&out.sample[sb][0], &out.sample[sb][kSubbandSamples], kSubbandSamples * sizeof(float));

    for (int t = 0; t < kSubbandSamples; ++t) {
        const int p = state.position;
        // X[31 - j] takes the j-th of the 32 new samples (the standard's input shift).
        for (int j = 0; j < 32; ++j) {
            const float s = time[(t * 32 + j) * stride];
            const int at = (p + 31 - j) & 511;
            state.ring[at] = s;
            state.ring[at + 512] = s;
        }
        const float* x = state.ring + p;
        const float* c = kTables.window;
        float y[64];
        for (int i = 0; i < 64; ++i) {
            float sum = 0.0f;
            for (int j = 0; j < 8; ++j) sum += c[i + 64 * j] * x[i + 64 * j];
            y[i] = sum;
        }
        // cos((2k+1)(i-16) pi/64) is even in (i - 16), vanishes at i - 16 = 32 and changes sign
        // when i - 16 is reflected about 32, so the 64 sums fold into 32.
        float a[32];
        a[0] = y[16];
        for (int u = 1; u < 16; ++u) a[u] = y[16 + u] + y[16 - u];
        a[16] = y[32] + y[0];
        for (int u = 17; u < 32; ++u) a[u] = y[16 + u] - y[80 - u];

        // cos((2 (31 - k) + 1) u pi / 64) = (-1)^u cos((2k + 1) u pi / 64): subbands k and 31 - k
        // share the even and the odd half of the sum.
        float e[16] = {}, o[16] = {};
        for (int u = 0; u < 16; ++u) {
            const float* ce = kTables.cosine[2 * u];
            const float* co = kTables.cosine[2 * u + 1];
            for (int k = 0; k < 16; ++k) {
                e[k] += ce[k] * a[2 * u];
                o[k] += co[k] * a[2 * u + 1];
            }
        }
        const bool invert = (t & 1) != 0;
        for (int k = 0; k < kSubbands / 2; ++k) {
            // Frequency inversion of the odd subbands on odd time slots lets every subband use
            // the same MDCT (k and 31 - k differ in parity).
            const float low = e[k] + o[k], high = e[k] - o[k];
            out.sample[k][kSubbandSamples + t] = (invert && (k & 1)) ? -low : low;
            out.sample[31 - k][kSubbandSamples + t] = (invert && !(k & 1)) ? -high : high;
        }
        state.position = (p - 32) & 511;
    }
}

}  // namespace mp3::VELMORA_MP3_BUILD
