// The line inputs' signal, a sample at a time as the card and the speakers ask for it: the
// built-in music and a steady tone with the sine table (line_signal) against the library's sine
// for every partial (plain_line_signal), the tone stage flat and shaped, and the music through the
// card's coupling.

#include <benchmark/benchmark.h>

#include "machine/sources/line_input.h"

namespace {

using korax::machine::AudioInput;
using korax::machine::Stereo;
using korax::machine::ToneStage;

using korax::machine::Coupling;

template <Stereo (*signal)(const AudioInput&, double, const ToneStage&, Coupling)>
void run(benchmark::State& state, const AudioInput& in, const ToneStage& tone,
         Coupling coupling = Coupling::Direct) {
  double t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(signal(in, t, tone, coupling));
    t += 1 / 15734.264;  // a scan line's sample slot
  }
}

AudioInput steady_tone() {
  AudioInput in;
  in.kind = AudioInput::Kind::Tone;
  return in;
}

void BM_MusicFlat(benchmark::State& s) {
  run<korax::machine::line_signal>(s, AudioInput::music(), ToneStage::of(7, 7));
}
void BM_MusicFlatPlain(benchmark::State& s) {
  run<korax::machine::plain_line_signal>(s, AudioInput::music(), ToneStage::of(7, 7));
}
void BM_MusicShaped(benchmark::State& s) {
  run<korax::machine::line_signal>(s, AudioInput::music(), ToneStage::of(12, 3));
}
void BM_MusicShapedPlain(benchmark::State& s) {
  run<korax::machine::plain_line_signal>(s, AudioInput::music(), ToneStage::of(12, 3));
}
void BM_MusicCoupled(benchmark::State& s) {
  run<korax::machine::line_signal>(s, AudioInput::music(), ToneStage::of(7, 7), Coupling::Ac);
}
void BM_Tone(benchmark::State& s) {
  run<korax::machine::line_signal>(s, steady_tone(), ToneStage::of(7, 7));
}
void BM_TonePlain(benchmark::State& s) {
  run<korax::machine::plain_line_signal>(s, steady_tone(), ToneStage::of(7, 7));
}

BENCHMARK(BM_MusicFlat);
BENCHMARK(BM_MusicFlatPlain);
BENCHMARK(BM_MusicShaped);
BENCHMARK(BM_MusicShapedPlain);
BENCHMARK(BM_MusicCoupled);
BENCHMARK(BM_Tone);
BENCHMARK(BM_TonePlain);

}  // namespace

BENCHMARK_MAIN();
