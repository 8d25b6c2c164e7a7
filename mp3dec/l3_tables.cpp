/*
 * Builds the decoder's constant tables once: makeDerived fills a DerivedTables from closed-form
 * formulas plus the stored half of the synthesis window, and derivedTables keeps the result in a
 * function-local static so the first call computes it and every later call returns that same
 * object. The MPEG-2 intensity rows are powers of 2^-0.25 (row 0) or sqrt(0.5) (row 1); for
 * position 4 they give 0.5 and 0.25.
 */
#include "l3_tables.h"

#include <math.h>

namespace velmora::l3 {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Half of the synthesis window D[0..256] of ISO/IEC 11172-3 Table B.3 in units of 2^-16 (the
// table's values are exact multiples of it); the other half follows from D[512-i] = -D[i], with
// the sign kept where i is a multiple of 64.
constexpr int32_t kSynthWindowHalf[257] = {
    0,      -1,     -1,     -1,     -1,     -1,     -1,     -2,     -2,     -2,     -2,     -3,     -3,
    -4,     -4,     -5,     -5,     -6,     -7,     -7,     -8,     -9,     -10,    -11,    -13,    -14,
    -16,    -17,    -19,    -21,    -24,    -26,    -29,    -31,    -35,    -38,    -41,    -45,    -49,
    -53,    -58,    -63,    -68,    -73,    -79,    -85,    -91,    -97,    -104,   -111,   -117,   -125,
    -132,   -139,   -147,   -154,   -161,   -169,   -176,   -183,   -190,   -196,   -202,   -208,   213,
    218,    222,    225,    227,    228,    228,    227,    224,    221,    215,    208,    200,    189,
    177,    163,    146,    127,    106,    83,     57,     29,     -2,     -36,    -72,    -111,   -153,
    -197,   -244,   -294,   -347,   -401,   -459,   -519,   -581,   -645,   -711,   -779,   -848,   -919,
    -991,   -1064,  -1137,  -1210,  -1283,  -1356,  -1428,  -1498,  -1567,  -1634,  -1698,  -1759,  -1817,
    -1870,  -1919,  -1962,  -2001,  -2032,  -2057,  -2075,  -2085,  -2087,  -2080,  -2063,  2037,   2000,
    1952,   1893,   1822,   1739,   1644,   1535,   1414,   1280,   1131,   970,    794,    605,    402,
    185,    -45,    -288,   -545,   -814,   -1095,  -1388,  -1692,  -2006,  -2330,  -2663,  -3004,  -3351,
    -3705,  -4063,  -4425,  -4788,  -5153,  -5517,  -5879,  -6237,  -6589,  -6935,  -7271,  -7597,  -7910,
    -8209,  -8491,  -8755,  -8998,  -9219,  -9416,  -9585,  -9727,  -9838,  -9916,  -9959,  -9966,  -9935,
    -9863,  -9750,  -9592,  -9389,  -9139,  -8840,  -8492,  -8092,  -7640,  -7134,  6574,   5959,   5288,
    4561,   3776,   2935,   2037,   1082,   70,     -998,   -2122,  -3300,  -4533,  -5818,  -7154,  -8540,
    -9975,  -11455, -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289, -30112,
    -31947, -33791, -35640, -37489, -39336, -41176, -43006, -44821, -46617, -48390, -50137, -51853, -53534,
    -55178, -56778, -58333, -59838, -61289, -62684, -64019, -65290, -66494, -67629, -68692, -69679, -70590,
    -71420, -72169, -72835, -73415, -73908, -74313, -74630, -74856, -74992, 75038,
};

// Writes only n/2 entries, which matches the sizes of the dctScale arrays (16, 8, 4, 2 and 1). For
// n = 2 the single entry is 0.5 / cos(pi/4), about 0.7071; for n = 4 the two entries are about
// 0.5412 and 1.3066.
void fillDctScale(float* out, int n) {
    for (int i = 0; i < n / 2; ++i) out[i] = float(0.5 / cos((2 * i + 1) * kPi / (2.0 * n)));
}

DerivedTables makeDerived() {
    DerivedTables d;
    // The pow43 index is the magnitude itself, so 8 reads 16. The gain index is shifted by
    // kGainMin, so index 0 holds 2^-105 and q = 4 (index 424) holds 2.
    for (int i = 0; i <= kMaxQuantised; ++i) d.pow43[i] = float(pow(double(i), 4.0 / 3.0));
    for (int q = kGainMin; q <= kGainMax; ++q) d.gain[q - kGainMin] = float(exp2(q / 4.0));
    // Windows of ISO/IEC 11172-3 2.4.3.4.10.3 by block type.
    for (int i = 0; i < 36; ++i) d.imdctWindow[0][i] = float(sin(kPi / 36 * (i + 0.5)));
    // The start window (1) rises like the long window over 0..17, stays at 1 over 18..23, falls
    // along the short window's second half over 24..29 and is 0 after. The stop window (3) is its
    // mirror. The short window (2) fills only 0..11 and leaves the rest 0.
    for (int i = 0; i < 36; ++i) {
        d.imdctWindow[1][i] = i < 18 ? float(sin(kPi / 36 * (i + 0.5)))
                              : i < 24 ? 1.0f
                              : i < 30 ? float(sin(kPi / 12 * (i - 18 + 0.5)))
                                       : 0.0f;
        d.imdctWindow[3][i] = i < 6 ? 0.0f
                              : i < 12 ? float(sin(kPi / 12 * (i - 6 + 0.5)))
                              : i < 18 ? 1.0f
                                       : float(sin(kPi / 36 * (i + 0.5)));
        d.imdctWindow[2][i] = i < 12 ? float(sin(kPi / 12 * (i + 0.5))) : 0.0f;
    }
    // Each pair holds the real part in [0] and the imaginary part in [1], so the minus sign on the
    // sine gives the negative exponent.
    for (int k = 0; k < 9; ++k) {
        d.dct18Pre[k][0] = float(cos(kPi * (4 * k + 1) / 72));
        d.dct18Pre[k][1] = float(-sin(kPi * (4 * k + 1) / 72));
        d.dct18Post[k][0] = float(cos(kPi * k / 18));
        d.dct18Post[k][1] = float(-sin(kPi * k / 18));
    }
    // Only m and k from 0 to 2 are kept; for example m = 1, k = 2 stores the angle 4 pi / 9.
    for (int m = 0; m < 3; ++m)
        for (int k = 0; k < 3; ++k) {
            d.dft9Twiddle[m][k][0] = float(cos(2 * kPi * m * k / 9));
            d.dft9Twiddle[m][k][1] = float(-sin(2 * kPi * m * k / 9));
        }
    for (int k = 0; k < 6; ++k)
        for (int n = 0; n < 6; ++n) d.dct4x6[k][n] = float(cos(kPi / 24 * (2 * n + 1) * (2 * k + 1)));
    // ISO/IEC 11172-3 Table B.9: alias-reduction coefficients.
    const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    // Dividing both coefficients by sqrt(1 + c^2) makes cs^2 + ca^2 = 1. For c = -0.6, s is about
    // 1.1662, which gives cs of about 0.8575 and ca of about -0.5145.
    for (int i = 0; i < 8; ++i) {
        const double s = sqrt(1.0 + c[i] * c[i]);
        d.aliasCs[i] = float(1.0 / s);
        d.aliasCa[i] = float(c[i] / s);
    }
    // Index 0 comes only from the table. Each i from 1 to 256 also fills 512 - i, so 511 down to
    // 256 are set. For example D[511] = -D[1] while D[448] = D[64]. At i = 256 both writes hit the
    // same slot with the same value, because 256 is a multiple of 64.
    for (int i = 0; i <= 256; ++i) {
        const float v = float(kSynthWindowHalf[i] / 65536.0);
        d.synthWindow[i] = v;
        if (i > 0) d.synthWindow[512 - i] = (i % 64) != 0 ? -v : v;
    }
    fillDctScale(d.dctScale32, 32);
    fillDctScale(d.dctScale16, 16);
    fillDctScale(d.dctScale8, 8);
    fillDctScale(d.dctScale4, 4);
    fillDctScale(d.dctScale2, 2);
    // ISO/IEC 11172-3 2.4.3.4.9.3: is_ratio = tan(is_pos * pi / 12), left = ratio / (1 + ratio).
    for (int p = 0; p < 7; ++p) {
        // Position 6 would need tan(pi/2), which has no finite value, so it is set directly to
        // all-left. Position 0 gives left 0 and right 1; position 3 gives tan(pi/4) = 1, so both
        // are 0.5.
        if (p == 6) {
            d.isRatioLeft[p] = 1.0f;
            d.isRatioRight[p] = 0.0f;
            continue;
        }
        const double r = tan(p * kPi / 12);
        d.isRatioLeft[p] = float(r / (1 + r));
        d.isRatioRight[p] = float(1 / (1 + r));
    }
    // ISO/IEC 13818-3 2.4.3.2: k = io^((pos + 1) / 2) or io^(pos / 2), io = 2^-0.25 or 2^-0.5.
    for (int s = 0; s < 2; ++s)
        for (int p = 0; p < 32; ++p) d.lsfIntensity[s][p] = float(pow(s ? sqrt(0.5) : pow(2.0, -0.25), p));
    return d;
}

}  // namespace

// The static is initialised on the first call only, and C++11 makes that initialisation
// thread-safe. The returned reference stays valid for the rest of the program.
const DerivedTables& derivedTables() {
    static const DerivedTables tables = makeDerived();
    return tables;
}

}  // namespace velmora::l3
