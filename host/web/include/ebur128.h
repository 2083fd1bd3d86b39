#pragma once
// The part of libebur128's interface the automatic operator uses, for the web page (Emscripten
// has no build of it here): momentary loudness (the last 400 ms, K-weighted, ITU-R BS.1770) of
// stereo frames. host/web/ebur128_web.cpp computes it as the library does: the same filter, the
// same 400 ms window of 100 ms blocks.

#include <cstddef>

extern "C" {

typedef struct ebur128_state ebur128_state;

enum { EBUR128_SUCCESS = 0, EBUR128_ERROR_NOMEM, EBUR128_ERROR_INVALID_MODE };
enum { EBUR128_MODE_M = 1 << 0 };

ebur128_state* ebur128_init(unsigned int channels, unsigned long samplerate, int mode);
void ebur128_destroy(ebur128_state** st);
int ebur128_add_frames_float(ebur128_state* st, const float* src, std::size_t frames);
int ebur128_loudness_momentary(ebur128_state* st, double* out);
}
