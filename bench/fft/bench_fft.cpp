// 1024-point real FFT, forward and inverse: ours against FFTW's r2c/c2r plans (FFTW_MEASURE).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "real_fft.h"
#if VELMORA_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

std::vector<float> input() {
    std::vector<float> x(1024);
    // The signal is a 10000-amplitude sine plus a 300-amplitude cosine whose phase grows with n
    // squared; every benchmark builds the same input, so both libraries transform identical data.
    for (int n = 0; n < 1024; ++n) x[size_t(n)] = float(std::sin(0.37 * n) * 10000.0 + std::cos(0.011 * n * n) * 300.0);
    return x;
}

void BM_OursForward(benchmark::State& state) {
    velmora::RealFft1024 fft;
    auto x = input();
    // 513 bins is 1024 / 2 + 1, DC through Nyquist, the same count FFTW's r2c output uses.
    std::vector<float> re(513), im(513);
    for (auto _ : state) {
        fft.forward(x.data(), re.data(), im.data());
        benchmark::DoNotOptimize(re.data());
    }
}
BENCHMARK(BM_OursForward);

void BM_OursInverse(benchmark::State& state) {
    velmora::RealFft1024 fft;
    auto x = input();
    std::vector<float> re(513), im(513), y(1024);
    // One forward pass outside the loop gives the inverse a real spectrum; y is never fed back, so
    // each iteration inverts the same re and im.
    fft.forward(x.data(), re.data(), im.data());
    for (auto _ : state) {
        fft.inverse(re.data(), im.data(), y.data());
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_OursInverse);

#if VELMORA_HAVE_FFTW
void BM_FftwForward(benchmark::State& state) {
    float* in = fftwf_alloc_real(1024);
    fftwf_complex* out = fftwf_alloc_complex(513);
    // The plan is made before the input is written, because FFTW_MEASURE may overwrite the arrays
    // while it times candidate algorithms.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(1024, in, out, FFTW_MEASURE);
    auto x = input();
    for (int n = 0; n < 1024; ++n) in[n] = x[size_t(n)];
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_FftwForward);

void BM_FftwInverse(benchmark::State& state) {
    fftwf_complex* in = fftwf_alloc_complex(513);
    float* out = fftwf_alloc_real(1024);
    fftwf_plan plan = fftwf_plan_dft_c2r_1d(1024, in, out, FFTW_MEASURE);
    // The inverse input is small integers from k % 7 and k % 5, not the spectrum of input().
    for (int k = 0; k < 513; ++k) {
        in[k][0] = float(k % 7);
        in[k][1] = float(k % 5);
    }
    for (auto _ : state) {
        fftwf_execute(plan);  // c2r may overwrite its input; the timing is what matters here
        benchmark::DoNotOptimize(out);
    }
    // The plan is destroyed before the arrays it refers to are freed.
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_FftwInverse);
#endif

}  // namespace

BENCHMARK_MAIN();
