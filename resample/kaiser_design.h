// Kaiser-windowed sinc low-pass prototypes for the polyphase converter.
#pragma once
#include <stdint.h>

// Kaiser window parameter for a stop-band attenuation in dB.
double kaiserBeta(double attenuationDb);
// Modified Bessel function of the first kind, order 0.
double besselI0(double x);
// Kaiser's length estimate for a transition width given in cycles per sample at the rate the
// filter runs at; at least 1. Returns a double so that absurd requests can be refused
// before they are turned into an integer.
double kaiserLength(double attenuationDb, double transitionCycles);

// A low-pass described on the input-sample time axis: t = 0 is the centre of the prototype,
// the window spans [-halfSpan, halfSpan] input samples.
struct KaiserLowpass {
    double cutoffCycles;  // middle of the transition band, cycles per input sample
    double halfSpan;      // input samples
    double beta;
    double inverseI0Beta;
};

KaiserLowpass makeKaiserLowpass(double cutoffCycles, double halfSpan, double attenuationDb);
// Value of the prototype at t input samples from its centre; its integral over t is 1.
double kaiserLowpassAt(const KaiserLowpass& lp, double t);
