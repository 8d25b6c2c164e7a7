#include "kaiser_design.h"

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

double kaiserBeta(double a) {
    // J. F. Kaiser, "Nonrecursive digital filter design using the I0-sinh window function" (1974).
    // The upper formula is kept above 140 dB: switching the window off there would make the
    // most demanding requests the worst filters.
    if (a > 50.0) return 0.1102 * (a - 8.7);
    if (a >= 25.0) return 0.5842 * std::pow(a - 21.0, 0.4) + 0.07886 * (a - 21.0);
    return 0.0;
}

double besselI0(double x) {
    // Power series sum_k ((x/2)^k / k!)^2; every term is positive, so it converges without
    // cancellation for the arguments a window needs (beta up to about 25).
    const double q = 0.25 * x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 500; ++k) {
        term *= q / (double(k) * double(k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

double kaiserLength(double a, double transitionCycles) {
    // Kaiser's estimate N - 1 = (A - 7.95) / (2.285 * 2 pi * df); 14.36 = 2.285 * 2 pi.
    if (a <= 7.95) return 1.0;
    return std::trunc((a - 7.95) / (14.36 * transitionCycles) + 1.0);
}

KaiserLowpass makeKaiserLowpass(double cutoffCycles, double halfSpan, double attenuationDb) {
    KaiserLowpass lp;
    lp.cutoffCycles = cutoffCycles;
    lp.halfSpan = halfSpan;
    lp.beta = kaiserBeta(attenuationDb);
    lp.inverseI0Beta = 1.0 / besselI0(lp.beta);
    return lp;
}

double kaiserLowpassAt(const KaiserLowpass& lp, double t) {
    const double at = std::fabs(t);
    if (lp.halfSpan <= 0.0) return at < 1e-9 ? 1.0 : 0.0;
    if (at > lp.halfSpan * (1.0 + 1e-12)) return 0.0;
    const double x = std::fmin(at / lp.halfSpan, 1.0);
    const double window = besselI0(lp.beta * std::sqrt(1.0 - x * x)) * lp.inverseI0Beta;
    const double arg = 2.0 * kPi * lp.cutoffCycles * t;
    const double sinc = at < 1e-12 ? 1.0 : std::sin(arg) / arg;
    return 2.0 * lp.cutoffCycles * sinc * window;
}
