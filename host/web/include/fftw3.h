#pragma once
// The part of FFTW's interface the automatic operator uses, for the web page (Emscripten has no
// build of FFTW here): real-input transforms, one- and two-dimensional in double (and
// two-dimensional in float), unnormalised as FFTW's. host/web/fftw_web.cpp computes them: plans
// worked out once for a size, passes of factors 4, 2, 3 and 5 (the sizes the operator asks for;
// a larger prime factor is done directly).

#include <cstddef>

extern "C" {

typedef double fftw_complex[2];
typedef float fftwf_complex[2];
typedef struct korax_fft_plan* fftw_plan;
typedef struct korax_fftf_plan* fftwf_plan;

#define FFTW_ESTIMATE (1U << 6)

double* fftw_alloc_real(std::size_t n);
fftw_complex* fftw_alloc_complex(std::size_t n);
void fftw_free(void* p);
fftw_plan fftw_plan_dft_r2c_1d(int n, double* in, fftw_complex* out, unsigned flags);
fftw_plan fftw_plan_dft_c2r_1d(int n, fftw_complex* in, double* out, unsigned flags);
fftw_plan fftw_plan_dft_r2c_2d(int n0, int n1, double* in, fftw_complex* out, unsigned flags);
fftw_plan fftw_plan_dft_c2r_2d(int n0, int n1, fftw_complex* in, double* out, unsigned flags);
void fftw_execute_dft_r2c(fftw_plan p, double* in, fftw_complex* out);
void fftw_execute_dft_c2r(fftw_plan p, fftw_complex* in, double* out);
void fftw_destroy_plan(fftw_plan p);
void fftw_cleanup(void);

float* fftwf_alloc_real(std::size_t n);
fftwf_complex* fftwf_alloc_complex(std::size_t n);
void fftwf_free(void* p);
fftwf_plan fftwf_plan_dft_r2c_2d(int n0, int n1, float* in, fftwf_complex* out, unsigned flags);
fftwf_plan fftwf_plan_dft_c2r_2d(int n0, int n1, fftwf_complex* in, float* out, unsigned flags);
void fftwf_execute_dft_r2c(fftwf_plan p, float* in, fftwf_complex* out);
void fftwf_execute_dft_c2r(fftwf_plan p, fftwf_complex* in, float* out);
void fftwf_destroy_plan(fftwf_plan p);
}
