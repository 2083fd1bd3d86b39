#include "machine/card/audio.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korax::machine {

namespace {

constexpr std::size_t kBlockSamples = 4096;  // handed to the speakers at most this many at once
constexpr double kStepDb = 0.75;             // a volume step
constexpr std::uint8_t kFullVolume = 63;
// Test 23's settings, at which the loop level is 1.
constexpr std::uint8_t kLoopVolume = 0x36, kLoopTrim = 0x3F, kLoopDac = 0x33;
constexpr double kLowPass[2][2] = {{0.0757, 0.8946}, {0.02, 0.96}};  // side, centre: healthy, weak

double volume_gain(std::uint8_t reg) {
  return std::pow(10.0, (std::min(reg, kFullVolume) - kFullVolume) * kStepDb / 20.0);
}

// Where loop-back slot s lies, in the rows' loop order.
struct Place {
  int line, column;
};
Place slot_place(int s) {
  for (const audiorows::Stretch& stretch : audiorows::kLoop) {
    if (s < stretch.slots) return {stretch.row, s};
    s -= stretch.slots;
  }
  return {audiorows::kLast, s};  // not reached: slots are taken modulo kLoopSlots
}

// A number in [-1, 1) that depends on n alone.
double noise(std::int64_t n) {
  auto x = static_cast<std::uint64_t>(n) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  return static_cast<double>(x >> 11) / 4503599627370496.0 - 1.0;  // 2^52
}

// A monitored line input's slots from slot s0 of a frame that began at `ref`, one a line (a line
// lasting pn / pd nanoseconds), through the path as the chips' settings stood.
class MonitoredRun : public LaterSamples {
 public:
  MonitoredRun(std::shared_ptr<const LinePath> path, Nanos ref, std::int64_t s0, std::int64_t pn,
               std::int64_t pd)
      : path_(std::move(path)), ref_(ref), s0_(s0), pn_(pn), pd_(pd) {}
  void render(std::size_t first, std::size_t count, float* left, float* right) const override {
    for (std::size_t i = 0; i < count; ++i) {
      const std::int64_t s = s0_ + static_cast<std::int64_t>(first + i);
      const Stereo v = path_->to_speakers(path_->analog(ref_ + (s * pn_ + pd_ - 1) / pd_));
      left[i] = static_cast<float>(v.left);
      right[i] = static_cast<float>(v.right);
    }
  }
  bool continues(const LinePath* path, Nanos ref, std::int64_t pn, std::int64_t pd) const {
    return path == path_.get() && ref == ref_ && pn == pn_ && pd == pd_;
  }
  std::int64_t s0() const { return s0_; }

 private:
  std::shared_ptr<const LinePath> path_;
  Nanos ref_;
  std::int64_t s0_, pn_, pd_;
};

}  // namespace

Stereo LinePath::analog(Nanos t) const {
  Stereo out;
  const double seconds = static_cast<double>(t) * 1e-9;
  const bool both = (source & 4) != 0;
  for (int i = 0; i < 2; ++i) {
    if (!both && !(source & (1 << i))) continue;
    const AudioInput& in = inputs[static_cast<std::size_t>(i)];
    if (in.kind == AudioInput::Kind::None) continue;
    const Stereo s = line_signal(in, seconds, tone, Coupling::Ac);  // through the card's coupling
    out.left += s.left;
    out.right += s.right;
  }
  return out;
}

Stereo LinePath::to_speakers(Stereo s) const {
  s.left *= gain_left;
  s.right *= gain_right;
  if (swapped) std::swap(s.left, s.right);
  if (dead_output == AudioFaults::Side::Left) s.left = 0;
  if (dead_output == AudioFaults::Side::Right) s.right = 0;
  return s;
}

AudioSection::AudioSection(const std::array<AudioInput, 2>& inputs, const AudioFaults& faults,
                           Wiring wiring)
    : inputs_(inputs), faults_(faults), wiring_(std::move(wiring)) {
  if (faults_.dead_line_input == 1 || faults_.dead_line_input == 2)
    inputs_[static_cast<std::size_t>(faults_.dead_line_input - 1)] = AudioInput{};
  left_.reserve(kBlockSamples);
  right_.reserve(kBlockSamples);
}

void AudioSection::set_timing(bool lines625) {
  lines625_ = lines625;
  // A line lasts 1001/(30000 · 525) s or 64 µs.
  pn_ = lines625 ? 64'000 : 100'100'000;
  pd_ = lines625 ? 1 : 1575;
}

void AudioSection::logic_started(Nanos now, bool lines625) {
  catch_up(now);
  deliver();
  running_ = true;
  mode_ = Mode::Off;
  channels_ = 0;
  fresh_block_ = playing_block_ = recording_ = looping_ = false;
  playout_ = pending_block_ = false;
  timing_restarted(now, lines625);
}

void AudioSection::logic_stopped(Nanos now) {
  catch_up(now);
  deliver();
  running_ = false;
  mode_ = Mode::Off;
  playout_ = pending_block_ = false;
  update_due();
}

bool AudioSection::control(std::uint16_t value, Nanos now) {
  catch_up(now);
  if (mode_ == Mode::Loop && looping_ && loop_probe_) {
    std::vector<std::uint16_t> slots(kLoopSlots);
    for (int s = 0; s < kLoopSlots; ++s) {
      const Place at = slot_place(s);
      slots[static_cast<std::size_t>(s)] = wiring_.fb_read(at.line, at.column) & 0x0FFF;
    }
    loop_probe_(now, slots);
  }
  // Leaving playback: the player plays out the block it plays and the one written for the next
  // frame, taken now.
  const bool was_playing = mode_ == Mode::Play || playout_;
  if (mode_ == Mode::Play) {
    playout_ = playing_block_ || fresh_block_;
    playout_channels_ = channels_;
    pending_block_ = fresh_block_;
    if (fresh_block_)
      for (int c = 0; c < lines_per_frame(); ++c)
        next_block_[static_cast<std::size_t>(c)] = wiring_.fb_read(audiorows::kBlock, c);
  }
  channels_ = (value >> 8) & 3;
  bool known = true;
  switch (value) {
    case 0x14F:
    case 0x24F:
    case 0x34F: mode_ = Mode::Play; break;
    case 0x06D: mode_ = Mode::Record; break;
    case 0x070:
    case 0x050: mode_ = Mode::Monitor; break;
    case 0x004: mode_ = Mode::Host; break;
    case 0x38E: mode_ = Mode::Loop; break;
    case 0x000: mode_ = Mode::Off; break;
    default: mode_ = Mode::Off; known = false; break;
  }
  // Each mode starts afresh at the next edge (playback again ends a play-out).
  if (mode_ == Mode::Play || !was_playing) playout_ = pending_block_ = false;
  fresh_block_ = recording_ = looping_ = false;
  if (!playout_) playing_block_ = false;
  update_due();
  return known;
}

void AudioSection::timing_restarted(Nanos now, bool lines625) {
  deliver();  // the rate may change
  set_timing(lines625);
  ref_ = now;
  line_ = 0;
  next_rise_ = wiring_.next_frame_rise(now);
  update_due();
}

void AudioSection::timing_held(Nanos /*now*/) {
  next_rise_ = kNever;
  update_due();
}

void AudioSection::update_due() {
  if (!running_ || !uses_rows()) {
    due_ = kNever;
  } else {
    // While looping the rows change on every line; otherwise only at edges.
    due_ = mode_ == Mode::Loop && looping_ ? INT64_MIN : next_rise_;
  }
}

std::int64_t AudioSection::lines_before(Nanos until) const {
  // ref_ + ceil(s · pn / pd) < until  ⇔  s ≤ (until − ref_ − 1) · pd / pn
  const Nanos d = until - ref_ - 1;
  return d < 0 ? 0 : d * pd_ / pn_ + 1;
}

void AudioSection::speak_until(Nanos now) {
  catch_up(now);
  deliver();
}

void AudioSection::catch_up(Nanos now) {
  if (!running_) return;
  // The chips' settings in force since the last catch-up (every change of them calls here first).
  const std::vector<std::uint8_t>& tone = *wiring_.tone_registers;
  const std::uint8_t dac6 =
      wiring_.dac_registers && wiring_.dac_registers->size() > 6 ? (*wiring_.dac_registers)[6] : 0;
  gain_left_ = volume_gain(tone[0]);
  gain_right_ = volume_gain(tone[1]);
  // A new path only where the settings changed: the stretches handed out keep theirs.
  const ToneStage tone_stage = ToneStage::of(tone[2], tone[3]);
  if (!path_ || path_->source != tone[5] || path_->tone.bass != tone_stage.bass ||
      path_->tone.treble != tone_stage.treble || path_->gain_left != gain_left_ ||
      path_->gain_right != gain_right_) {
    auto path = std::make_shared<LinePath>();
    path->inputs = inputs_;
    path->tone = tone_stage;
    path->source = tone[5];
    path->gain_left = gain_left_;
    path->gain_right = gain_right_;
    path->dead_output = faults_.dead_output;
    path->swapped = faults_.swapped;
    path_ = std::move(path);
  }
  loop_level_ = faults_.loop_gain * gain_left_ / volume_gain(kLoopVolume) *
                volume_gain(tone[4]) / volume_gain(kLoopTrim) * dac6 / kLoopDac;
  const double rc = 1.0 / (2 * std::numbers::pi * faults_.loop_highpass_hz);
  const double dt = 2.0 / line_rate();  // a loop-back value lasts two lines
  alpha_ = rc / (rc + dt);

  // While nobody listens, only the last two edges before now can leave a trace (the rows hold
  // what the last edge did; a recording needs the frame before it); the loop-back needs every line.
  if (!listening() && mode_ != Mode::Loop && next_rise_ <= now) {
    const Nanos frame = lines_per_frame() * pn_ / pd_;
    const Nanos from = now - 2 * frame - 2;
    Nanos last = from > next_rise_ ? wiring_.next_frame_rise(from) : next_rise_;
    Nanos before = kNever;
    for (Nanos next = last; next <= now; next = wiring_.next_frame_rise(last)) {
      before = last == next ? before : last;
      last = next;
    }
    if (before != kNever && before > next_rise_) skip_to(before);
  }

  for (;;) {
    const Nanos rise = next_rise_;
    run_lines(std::min(rise, now + 1));
    if (rise > now) break;
    frame_edge(rise);
  }
  update_due();
}

// Takes up the frame that begins at `rise` as if every edge before it had been taken, without
// hearing the frames in between: the rows were not touched meanwhile, a recording has begun, and
// the block taken at the edges skipped has been played.
void AudioSection::skip_to(Nanos rise) {
  recording_ = mode_ == Mode::Record;
  fresh_block_ = playing_block_ = false;
  playout_ = pending_block_ = false;  // long over: a play-out lasts two frames at most
  ref_ = rise;
  line_ = 0;
  next_rise_ = wiring_.next_frame_rise(rise);
}

void AudioSection::frame_edge(Nanos rise) {
  const int n = lines_per_frame();
  if (playout_) {
    playing_block_ = pending_block_;
    if (pending_block_) block_ = next_block_;
    playout_ = pending_block_;
    pending_block_ = false;
  }
  switch (mode_) {
    case Mode::Play:
      playing_block_ = fresh_block_;
      if (fresh_block_)
        for (int c = 0; c < n; ++c) block_[static_cast<std::size_t>(c)] = wiring_.fb_read(audiorows::kBlock, c);
      fresh_block_ = false;
      break;
    case Mode::Record:
      if (recording_)
        for (int c = 0; c < n; ++c)
          wiring_.fb_write(audiorows::kBlock, c,
                           static_cast<std::uint16_t>(recorded_[static_cast<std::size_t>(c)] << 4));
      recording_ = true;
      break;
    case Mode::Loop:
      if (!looping_) {
        looping_ = true;
        loop_line_ = 0;
        ++loop_runs_;
        filter_ = {};
        dac_ = 2048;
      }
      break;
    default:
      break;
  }
  ref_ = rise;
  line_ = 0;
  next_rise_ = wiring_.next_frame_rise(rise);
}

void AudioSection::run_lines(Nanos until) {
  const std::int64_t end = lines_before(until);
  if (end <= line_) return;
  const bool ears = listening();
  const bool record = mode_ == Mode::Record && recording_;
  const bool loop = mode_ == Mode::Loop && looping_;
  if (!ears && !record && !loop) {
    line_ = end;
    return;
  }
  const int n = lines_per_frame();
  // A monitored input is left for the listeners to work out where they read it, when they all can.
  const bool later = ears && !playout_ && mode_ == Mode::Monitor && speakers_->all_take_later();
  for (std::int64_t s = line_; s < end; ++s) {
    const Nanos t = line_time(s);
    if (loop) loop_line();
    Stereo a;
    const bool digitized = record && s < n;
    if (digitized) {
      // The digitizer and the speakers hear the same line input.
      if (!faults_.dead_digitizer) a = analog(t);
      recorded_[static_cast<std::size_t>(s)] = digitize(a);
    }
    if (later)
      emit_later(t, s);
    else if (ears)
      emit(t, speaker_sample(s, t, digitized && !faults_.dead_digitizer ? &a : nullptr));
  }
  line_ = end;
}

void AudioSection::loop_line() {
  const int slot = static_cast<int>(loop_line_ % kLoopSlots);
  if (slot & 1) {
    const Place source = slot_place(slot);
    dac_ = wiring_.fb_read(source.line, source.column) & 0x0FFF;
    std::uint16_t word = dac_;
    if (!faults_.loop_dead) {
      const double x = dac_ - 2048.0;
      const double* taps = kLowPass[faults_.loop_weak_lowpass ? 1 : 0];
      const double low = taps[0] * x + taps[1] * filter_.x1 + taps[0] * filter_.x2;
      filter_.x2 = filter_.x1;
      filter_.x1 = x;
      const double high = alpha_ * (filter_.hp_out + low - filter_.hp_in);
      filter_.hp_in = low;
      filter_.hp_out = high;
      const double y = 2048.0 + faults_.loop_dc_lsb + loop_level_ * high +
                       faults_.loop_noise_lsb * noise((loop_runs_ << 32) | loop_line_);
      word = static_cast<std::uint16_t>(std::clamp(std::lround(y), 0L, 4095L));
    }
    const Place back = slot_place(slot - 1);
    wiring_.fb_write(back.line, back.column, word);
  }
  ++loop_line_;
}

std::uint8_t AudioSection::digitize(Stereo a) const {
  if (faults_.dead_digitizer) return 128;
  return static_cast<std::uint8_t>(
      std::clamp(std::lround(128.0 + 127.0 * (a.left + a.right) / 2), 0L, 255L));
}

Stereo AudioSection::speaker_sample(std::int64_t slot, Nanos t, const Stereo* analog_known) const {
  Stereo s;
  double x = 0;
  const int channels = playout_ ? playout_channels_ : channels_;
  switch (playout_ ? Mode::Play : mode_) {
    case Mode::Monitor:
    case Mode::Record:
      s = analog_known ? *analog_known : analog(t);
      break;
    case Mode::Play:
      if (playing_block_ && slot < lines_per_frame())
        x = (((block_[static_cast<std::size_t>(slot)] >> 4) & 0xFF) - 128) / 128.0;
      s = {(channels & 2) ? x : 0, (channels & 1) ? x : 0};
      break;
    case Mode::Loop:
      if (looping_) x = (dac_ - 2048) / 2048.0;
      s = {(channels & 2) ? x : 0, (channels & 1) ? x : 0};
      break;
    default:
      break;
  }
  return path_->to_speakers(s);
}

void AudioSection::start_sample(Nanos t) {
  if (!left_.empty()) {
    // A new block where the samples do not follow on at the line rate.
    const Nanos expected =
        block_start_ + static_cast<Nanos>(static_cast<double>(left_.size()) * 1e9 / line_rate() + 0.5);
    if (t - expected > 2 || expected - t > 2) deliver();
  }
  if (left_.empty()) block_start_ = t;
}

void AudioSection::emit(Nanos t, Stereo s) {
  start_sample(t);
  left_.push_back(static_cast<float>(s.left));
  right_.push_back(static_cast<float>(s.right));
  if (left_.size() == kBlockSamples) deliver();
}

void AudioSection::emit_later(Nanos t, std::int64_t slot) {
  start_sample(t);
  const std::size_t at = left_.size();
  left_.push_back(0);
  right_.push_back(0);
  // The slot goes on the block's last stretch when it follows it in the same frame and path.
  SpeakerBlock::Later* last = later_.empty() ? nullptr : &later_.back();
  const auto* run = last ? static_cast<const MonitoredRun*>(last->samples.get()) : nullptr;
  if (run == nullptr || last->to != at || !run->continues(path_.get(), ref_, pn_, pd_) ||
      run->s0() + static_cast<std::int64_t>(last->first + (last->to - last->from)) != slot) {
    later_.push_back({at, at, std::make_shared<const MonitoredRun>(path_, ref_, slot, pn_, pd_), 0});
    last = &later_.back();
  }
  last->to = at + 1;
  if (left_.size() == kBlockSamples) deliver();
}

void AudioSection::deliver() {
  if (left_.empty()) return;
  if (speakers_) {
    // A listener that takes only samples worked out gets them so.
    if (!later_.empty() && !speakers_->all_take_later()) {
      for (const SpeakerBlock::Later& l : later_)
        l.samples->render(l.first, l.to - l.from, &left_[l.from], &right_[l.from]);
      later_.clear();
    }
    SpeakerBlock block{block_start_, line_rate(), left_.size(), left_.data(), right_.data(), later_};
    speakers_->deliver(block);
  }
  left_.clear();
  right_.clear();
  later_.clear();
}

}  // namespace korax::machine
