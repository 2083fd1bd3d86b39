// The card's audio section through its ports: playback, recording and loop-back in rows 500-503
// at the frame bit's rising edges, the line inputs through source select, tone and volume to the
// speakers, the faults, and rows that read back the same whether or not anybody listens.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "machine/speakers.h"
#include "tests/machine/card_rig.h"

namespace korax::machine::cardtest {
namespace {

constexpr double kLineNs = 100'100'000.0 / 1575;  // a 525-line frame's line

// 0.75 dB a volume step below 63.
double volume(int reg) { return std::pow(10.0, (std::min(reg, 63) - 63) * 0.75 / 20); }

struct AudioRig : CardRig {
  explicit AudioRig(const Scenario& s = {}, std::vector<std::uint8_t> tone = {0x30, 0x30, 7, 7, 0x2F, 4})
      : CardRig(s) {
    EXPECT_TRUE(load_good().done);
    I2cMaster i2c(*this);
    EXPECT_EQ(i2c.send(0x80, 0, tone), 0);
    EXPECT_EQ(i2c.send(0x4C, 0, {0x00, 0x32, 0x32, 0x00, 0x3F, 0x37, 0x3C, 0x00}), 0);
    out(cardreg::vidfmt, 1);  // 525 lines
    out(cardreg::pcxainc, 1);
  }
  void tone(std::vector<std::uint8_t> values) { EXPECT_EQ(I2cMaster(*this).send(0x80, 0, values), 0); }
  void dac6(std::uint8_t v) { EXPECT_EQ(I2cMaster(*this).send(0x4C, 6, {v}), 0); }
  void audcnt(std::uint16_t v) { out(cardreg::audcnt, v); }
  // Polls the frame bit until it has gone low and then high. The rise came after the read
  // before the last: the time just after it is returned, at most a read (1 µs) before the rise.
  Nanos rise() {
    while (in(cardreg::status) & 4) {
    }
    while (!(in(cardreg::status) & 4)) {
    }
    return pc().now() - kPortAccessCost + 1;
  }
  void select_row(int row, int column = 0) {
    out(cardreg::pcyaddr, static_cast<std::uint16_t>(row));
    out(cardreg::pcxaddr, static_cast<std::uint16_t>(column));
  }
  void write_row(int row, const std::vector<std::uint16_t>& words) {
    select_row(row);
    for (std::uint16_t w : words) out(cardreg::fbdata, w);
  }
  std::vector<std::uint16_t> read_row(int row, int n) {
    select_row(row);
    std::vector<std::uint16_t> v;
    for (int i = 0; i < n; ++i) v.push_back(in(cardreg::fbdata) & 0x0FFF);
    return v;
  }
  void listen() { machine.speakers().listen(&tape, pc().now()); }
  const SpeakerTape& heard() {
    machine.speakers().catch_up(pc().now());
    return tape;
  }
  SpeakerTape tape;
};

Scenario with_inputs(AudioInput one, AudioInput two = {}) {
  Scenario s;
  s.card->audio_inputs = {one, two};
  return s;
}

AudioInput tone(double hz, double db) {
  AudioInput in;
  in.kind = AudioInput::Kind::Tone;
  in.hz = hz;
  in.level_db = db;
  return in;
}

// The loop-back's 2,100 slots in their order: row 500, 502 (26), 501, 503 (26).
std::vector<std::uint16_t> read_slots(AudioRig& rig) {
  std::vector<std::uint16_t> v = rig.read_row(500, 1024);
  const auto add = [&](int row, int n) {
    const auto r = rig.read_row(row, n);
    v.insert(v.end(), r.begin(), r.end());
  };
  add(502, 26);
  add(501, 1024);
  add(503, 26);
  return v;
}
void write_slots(AudioRig& rig, const std::vector<std::uint16_t>& slots) {
  rig.write_row(500, {slots.begin(), slots.begin() + 1024});
  rig.write_row(502, {slots.begin() + 1024, slots.begin() + 1050});
  rig.write_row(501, {slots.begin() + 1050, slots.begin() + 2074});
  rig.write_row(503, {slots.begin() + 2074, slots.end()});
}
// Slot pairs (2j, 2j+1) both hold source j, as LOOPTST writes them.
std::vector<std::uint16_t> doubled(const std::vector<std::uint16_t>& source) {
  std::vector<std::uint16_t> slots;
  for (std::uint16_t w : source) slots.insert(slots.end(), {w, w});
  return slots;
}
std::vector<std::uint16_t> sine_source(int cycles, double amplitude) {
  std::vector<std::uint16_t> s(1050);
  for (int i = 0; i < 1050; ++i)
    s[i] = static_cast<std::uint16_t>(2048 + amplitude * std::sin(2 * std::numbers::pi * cycles * i / 1050.0));
  return s;
}
// The peak-to-peak level of the even (looped) slots.
int looped_level(const std::vector<std::uint16_t>& slots) {
  int lo = 4095, hi = 0;
  for (std::size_t i = 0; i < slots.size(); i += 2) {
    lo = std::min<int>(lo, slots[i]);
    hi = std::max<int>(hi, slots[i]);
  }
  return hi - lo;
}

TEST(CardAudio, APlayedBlockSoundsFromTheEdgeAfterItWasWrittenOnTheChannelsChosen) {
  const struct {
    std::uint16_t audcnt;
    bool left, right;
  } cases[] = {{0x14F, false, true}, {0x24F, true, false}, {0x34F, true, true}};
  for (const auto& c : cases) {
    AudioRig rig;
    rig.listen();
    rig.audcnt(c.audcnt);
    rig.rise();
    const Nanos written_after = rig.rise();
    std::vector<std::uint16_t> block(525);
    for (int s = 0; s < 525; ++s) block[s] = static_cast<std::uint16_t>((s & 0xFF) << 4);
    rig.write_row(500, block);
    const Nanos plays = rig.rise();
    const Nanos ends = rig.rise();  // no block was written for this frame: silence
    rig.rise();
    const SpeakerTape& tape = rig.heard();

    EXPECT_EQ(tape.rms(0, written_after, plays) + tape.rms(1, written_after, plays), 0) << c.audcnt;
    const auto left = tape.samples(0, plays, ends), right = tape.samples(1, plays, ends);
    ASSERT_EQ(right.size(), 525u) << c.audcnt;  // one sample a line
    for (int s : {0, 1, 200, 524}) {
      const double x = ((s & 0xFF) - 128) / 128.0 * volume(0x30);
      EXPECT_GE(right[s].time - plays, std::ceil(s * kLineNs)) << s;
      EXPECT_LT(right[s].time - plays, std::ceil(s * kLineNs) + kPortAccessCost) << s;
      EXPECT_NEAR(right[s].value, c.right ? x : 0, 1e-6) << c.audcnt << " slot " << s;
      EXPECT_NEAR(left[s].value, c.left ? x : 0, 1e-6) << c.audcnt << " slot " << s;
    }
    EXPECT_EQ(tape.rms(0, ends, rig.pc().now()) + tape.rms(1, ends, rig.pc().now()), 0);
  }
}

// PLAYAUDIO's caller writes 0x070 as soon as the last block is in row 500: the player plays out
// the block it plays and that last one, on its channels, before the line input is heard.
TEST(CardAudio, EndingPlaybackPlaysOutWhatThePlayerHasLatched) {
  AudioRig rig;  // the line inputs: the music on input 1
  rig.listen();
  rig.audcnt(0x24F);  // the left channel
  rig.rise();
  const auto block = [](int first) {
    std::vector<std::uint16_t> b(525);
    for (int s = 0; s < 525; ++s) b[s] = static_cast<std::uint16_t>(((first + s) & 0xFF) << 4);
    return b;
  };
  rig.rise();
  rig.write_row(500, block(0));
  const Nanos first = rig.rise();  // block 0 plays; block 1 is written for the next frame
  rig.write_row(500, block(7));
  rig.audcnt(0x070);                // at once, as the diagnostics do
  const Nanos second = rig.rise();  // block 1 plays out
  const Nanos after = rig.rise();   // then the line input
  rig.rise();
  const SpeakerTape& tape = rig.heard();
  const auto one = tape.samples(0, first, second), two = tape.samples(0, second, after);
  ASSERT_EQ(one.size(), 525u);
  ASSERT_EQ(two.size(), 525u);
  for (int s : {0, 300, 524}) {
    EXPECT_NEAR(one[s].value, ((s & 0xFF) - 128) / 128.0 * volume(0x30), 1e-6) << s;
    EXPECT_NEAR(two[s].value, (((7 + s) & 0xFF) - 128) / 128.0 * volume(0x30), 1e-6) << s;
  }
  EXPECT_EQ(tape.rms(1, first, after), 0);  // the right channel stays out of it
  EXPECT_GT(tape.rms(0, after, rig.pc().now()), 0.01);  // the music, monitored
  EXPECT_GT(tape.rms(1, after, rig.pc().now()), 0.01);
}

TEST(CardAudio, EachEdgeRecordsTheFrameThatEndedIntoRow500) {
  AudioRig rig(with_inputs(tone(1000, -6)), {0x30, 0x30, 7, 7, 0x2F, 1});
  rig.write_row(500, std::vector<std::uint16_t>(526, 0x123));
  rig.audcnt(0x06D);
  const Nanos first = rig.rise();
  EXPECT_EQ(rig.read_row(500, 525), std::vector<std::uint16_t>(525, 0x123));  // nothing yet
  rig.rise();
  const auto words = rig.read_row(500, 525);
  for (int s = 0; s < 525; ++s) {
    ASSERT_EQ(words[s] & 0x00F, 0) << s;  // 8 bits, shifted left by 4
    const double t = (first + std::ceil(s * kLineNs)) * 1e-9;
    const double expected = 128 + 127 * 0.501187 * std::sin(2 * std::numbers::pi * 1000 * t);
    EXPECT_NEAR(words[s] >> 4, expected, 1.0) << s;
  }
  EXPECT_EQ(rig.read_row(500, 526).back(), 0x123);  // column 525 is not a 525-line frame's
}

TEST(CardAudio, ADeadDigitizerRecordsMidScale) {
  Scenario s = with_inputs(tone(1000, -6));
  s.card->faults.audio.dead_digitizer = true;
  AudioRig rig(s);
  rig.audcnt(0x06D);
  rig.rise();
  rig.rise();
  EXPECT_EQ(rig.read_row(500, 525), std::vector<std::uint16_t>(525, 0x800));
}

TEST(CardAudio, TheRowsReadTheSameWhetherOrNotAnybodyListensOrLooksEveryFrame) {
  // A recording of the music programme, and a loop-back, read after a pause: by a card nobody
  // listens to, one that is listened to, and one whose rows are read at every frame.
  for (std::uint16_t mode : {std::uint16_t{0x06D}, std::uint16_t{0x38E}}) {
    std::vector<std::vector<std::uint16_t>> seen;
    for (int way = 0; way < 3; ++way) {
      AudioRig rig;
      if (way == 1) rig.listen();
      write_slots(rig, doubled(sine_source(134, 1638)));
      rig.audcnt(mode);
      const Nanos end = rig.pc().now() + 2 * kSecond + 123 * kMicro;
      if (way == 2) {
        while (rig.pc().now() < end - 40 * kMilli) {
          rig.rise();
          rig.read_row(500, 1);
        }
      }
      rig.pc().idle_until(end);
      seen.push_back(read_slots(rig));
    }
    EXPECT_EQ(seen[0], seen[1]) << mode;
    EXPECT_EQ(seen[0], seen[2]) << mode;
  }
}

TEST(CardAudio, TheLoopBackKeepsTheOddSlotsAndLoopsEachIntoTheEvenSlotBeforeIt) {
  const std::vector<std::uint16_t> source = sine_source(134, 1638);
  std::vector<std::uint16_t> slots(2100, 0x555);  // the even slots hold something else
  for (int j = 0; j < 1050; ++j) slots[2 * j + 1] = source[j];

  // Nothing moves before the first edge after 0x38E.
  AudioRig early;
  write_slots(early, slots);
  early.audcnt(0x38E);
  EXPECT_EQ(read_slots(early), slots);

  Scenario dead;
  dead.card->faults.audio.loop_dead = true;
  AudioRig rig(dead);
  write_slots(rig, slots);
  rig.audcnt(0x38E);
  for (int f = 0; f < 5; ++f) rig.rise();  // more than the 2,100 lines of one round
  rig.audcnt(0x004);
  const auto back = read_slots(rig);
  for (int j = 0; j < 1050; ++j) {
    ASSERT_EQ(back[2 * j + 1], source[j]) << j;  // the source stays
    ASSERT_EQ(back[2 * j], source[j]) << j;      // a dead loop gives it back unchanged
  }
}

TEST(CardAudio, TheLoopBackLevelFollowsTheLeftVolumeTrimAndDacChannel6) {
  const struct {
    std::vector<std::uint8_t> tone;
    std::uint8_t dac6;
    double level;  // against test 23's settings
  } cases[] = {
      {{0x36, 0x36, 7, 7, 0x3F, 4}, 0x33, 1.0},
      {{0x2E, 0x36, 7, 7, 0x3F, 4}, 0x33, volume(0x2E) / volume(0x36)},  // the left volume only
      {{0x36, 0x20, 7, 7, 0x3F, 4}, 0x33, 1.0},
      {{0x36, 0x36, 7, 7, 0x37, 4}, 0x33, volume(0x37) / volume(0x3F)},
      {{0x36, 0x36, 7, 7, 0x3F, 4}, 0x19, 0x19 / 51.0},
      {{0x36, 0x36, 15, 0, 0x3F, 4}, 0x33, 1.0},  // the tone stage is not in the loop
  };
  int reference = 0;
  for (const auto& c : cases) {
    AudioRig rig({}, c.tone);
    rig.dac6(c.dac6);
    write_slots(rig, doubled(sine_source(134, 1638)));
    rig.audcnt(0x38E);
    for (int f = 0; f < 30; ++f) rig.rise();
    rig.audcnt(0x004);
    const int level = looped_level(read_slots(rig));
    if (reference == 0) {
      reference = level;
      EXPECT_NEAR(level, 3236, 40);  // 1 kHz through the low-pass and high-pass at level 1
    }
    EXPECT_NEAR(level, reference * c.level, 3) << int{c.tone[0]} << " " << int{c.dac6};
  }
}

TEST(CardAudio, SilenceLoopsBackAsSilenceAndTheLoopBackFaultsShowInTheLevel) {
  const struct {
    const char* name;
    AudioFaults faults;
    int cycles;
    double amplitude;
    int low, high;  // the looped level
  } cases[] = {
      {"healthy silence", {}, 0, 0, 0, 0},
      {"noise", [] { AudioFaults f; f.loop_noise_lsb = 12; return f; }(), 0, 0, 20, 24},
      {"dc offset", [] { AudioFaults f; f.loop_dc_lsb = 60; return f; }(), 0, 0, 0, 0},
      {"half gain", [] { AudioFaults f; f.loop_gain = 0.5; return f; }(), 134, 1638, 1600, 1636},
      {"healthy 3 kHz", {}, 390, 1638, 2540, 2575},
      {"weak low-pass", [] { AudioFaults f; f.loop_weak_lowpass = true; return f; }(), 390, 1638, 2950, 3050},
  };
  for (const auto& c : cases) {
    Scenario s;
    s.card->faults.audio = c.faults;
    AudioRig rig(s, {0x36, 0x36, 7, 7, 0x3F, 4});
    rig.dac6(0x33);
    write_slots(rig, doubled(c.cycles ? sine_source(c.cycles, c.amplitude)
                                      : std::vector<std::uint16_t>(1050, 2048)));
    rig.audcnt(0x38E);
    for (int f = 0; f < 30; ++f) rig.rise();
    rig.audcnt(0x004);
    const auto back = read_slots(rig);
    const int level = looped_level(back);
    EXPECT_GE(level, c.low) << c.name;
    EXPECT_LE(level, c.high) << c.name;
    if (std::string(c.name) == "dc offset") {
      EXPECT_EQ(back[0], 2108) << c.name;
    }
  }
}

// Each loop-back hears fresh noise, and the same run hears the same: test 23's three tries of a
// step see different figures.
TEST(CardAudio, EachLoopBackHearsFreshNoiseAndTheSameRunTheSame) {
  const auto three_loops = [] {
    Scenario s;
    s.card->faults.audio.loop_noise_lsb = 12;
    AudioRig rig(s, {0x36, 0x36, 7, 7, 0x3F, 4});
    rig.dac6(0x33);
    std::vector<std::vector<std::uint16_t>> out;
    for (int run = 0; run < 3; ++run) {
      rig.audcnt(0x004);
      write_slots(rig, doubled(std::vector<std::uint16_t>(1050, 2048)));
      rig.audcnt(0x38E);
      for (int f = 0; f < 30; ++f) rig.rise();
      rig.audcnt(0x004);
      out.push_back(read_slots(rig));
    }
    return out;
  };
  const auto a = three_loops(), b = three_loops();
  EXPECT_NE(a[0], a[1]);
  EXPECT_NE(a[1], a[2]);
  EXPECT_EQ(a, b);
}

TEST(CardAudio, TheLineInputsReachTheSpeakersThroughSourceToneAndVolume) {
  // Input 1 a tone at -6 dB (0.5012 peak: 0.3544 rms), input 2 one at -12 dB (0.1776 rms).
  const struct {
    std::uint16_t audcnt;
    std::vector<std::uint8_t> tone;
    double left, right;  // rms
  } cases[] = {
      {0x070, {0x30, 0x30, 7, 7, 0x2F, 1}, 0.3544 * volume(0x30), 0.3544 * volume(0x30)},
      {0x050, {0x3F, 0x20, 7, 7, 0x2F, 2}, 0.1776, 0.1776 * volume(0x20)},
      {0x070, {0x3F, 0x3F, 7, 7, 0x2F, 4}, 0.3964, 0.3964},  // both, summed
      {0x06D, {0x3F, 0x3F, 7, 7, 0x2F, 0}, 0, 0},            // no source
      {0x004, {0x3F, 0x3F, 7, 7, 0x2F, 1}, 0, 0},            // host access: silent
      {0x000, {0x3F, 0x3F, 7, 7, 0x2F, 1}, 0, 0},
      {0x123, {0x3F, 0x3F, 7, 7, 0x2F, 1}, 0, 0},            // a value the program never writes
  };
  for (const auto& c : cases) {
    AudioRig rig(with_inputs(tone(1000, -6), tone(440, -12)), c.tone);
    rig.listen();
    rig.audcnt(c.audcnt);
    const Nanos from = rig.pc().now();
    rig.pc().idle_until(from + kSecond);
    const SpeakerTape& tape = rig.heard();
    EXPECT_NEAR(tape.rms(0, from, from + kSecond), c.left, 0.003) << c.audcnt << " " << int{c.tone[5]};
    EXPECT_NEAR(tape.rms(1, from, from + kSecond), c.right, 0.003) << c.audcnt << " " << int{c.tone[5]};
  }
}

// A listener that takes the line input's samples to be worked out later, and works them out only
// when asked, long after the card's settings changed.
struct LaterTape : SpeakerListener {
  struct Block {
    std::vector<float> left, right;
    std::vector<SpeakerBlock::Later> later;
  };
  bool takes_later() const override { return true; }
  void hear(const SpeakerBlock& b) override {
    blocks.push_back({{b.left, b.left + b.count}, {b.right, b.right + b.count}, {b.later.begin(), b.later.end()}});
  }
  // Every sample heard, one channel after the other, the later ones worked out now; and how many
  // of them were left to be worked out.
  std::vector<float> samples(std::size_t& later) {
    std::vector<float> left, right;
    later = 0;
    for (Block& b : blocks) {
      for (const SpeakerBlock::Later& l : b.later) {
        l.samples->render(l.first, l.to - l.from, &b.left[l.from], &b.right[l.from]);
        later += l.to - l.from;
      }
      left.insert(left.end(), b.left.begin(), b.left.end());
      right.insert(right.end(), b.right.begin(), b.right.end());
    }
    left.insert(left.end(), right.begin(), right.end());
    return left;
  }
  std::vector<Block> blocks;
};

// The music monitored, then its tone, volume and source changed, recorded, monitored again: the
// card's samples as every listener hears them, worked out at once or later.
void monitored_music(SpeakerListener& listener, AudioRig& rig) {
  Speakers* const speakers = &rig.machine.speakers();
  speakers->listen(&listener, rig.pc().now());
  rig.audcnt(0x070);
  rig.pc().idle_until(rig.pc().now() + 300 * kMilli);
  rig.tone({0x38, 0x2C, 11, 3, 0x2F, 4});
  rig.pc().idle_until(rig.pc().now() + 300 * kMilli);
  rig.audcnt(0x06D);
  rig.pc().idle_until(rig.pc().now() + 200 * kMilli);
  rig.tone({0x3F, 0x30, 7, 7, 0x2F, 2});
  rig.audcnt(0x070);
  rig.pc().idle_until(rig.pc().now() + 300 * kMilli);
  speakers->catch_up(rig.pc().now());
  speakers->stop_listening(&listener);
}

TEST(CardAudio, ALineInputWorkedOutLaterSoundsAsOneWorkedOutAtOnce) {
  const Scenario s = with_inputs(AudioInput::music(), tone(440, -12));
  // Heard at once (a tape), later (a listener that takes the samples so), and by both together.
  AudioRig at_once_rig(s);
  SpeakerTape tape;
  monitored_music(tape, at_once_rig);
  std::vector<float> at_once;
  for (const SpeakerTape::Stretch& st : tape.stretches()) at_once.insert(at_once.end(), st.left.begin(), st.left.end());
  for (const SpeakerTape::Stretch& st : tape.stretches()) at_once.insert(at_once.end(), st.right.begin(), st.right.end());

  AudioRig later_rig(s);
  LaterTape later;
  monitored_music(later, later_rig);
  std::size_t left_for_later = 0;
  EXPECT_EQ(later.samples(left_for_later), at_once);
  // The monitored stretches (0.9 s of the 1.1 s: 14,161 slots) came to be worked out later; the
  // recording's were worked out at once, as the digitizer hears them too.
  EXPECT_GT(left_for_later, 14'000u);
  EXPECT_LT(left_for_later, 14'300u);

  // Beside a listener that takes only samples worked out, every sample comes worked out.
  AudioRig both_rig(s);
  LaterTape beside;
  both_rig.machine.speakers().listen(&beside, both_rig.pc().now());
  SpeakerTape tape2;
  monitored_music(tape2, both_rig);
  both_rig.machine.speakers().stop_listening(&beside);
  std::size_t none_later = 0;
  EXPECT_EQ(beside.samples(none_later), at_once);
  EXPECT_EQ(none_later, 0u);
}

TEST(CardAudio, BassAndTrebleShapeTheToneAsTwoMovingAverages) {
  // H(f) = gb·B + (1 − B) + (gt − 1)·(1 − T), B and T averages of 2.5 ms and 0.25 ms taken twice.
  const auto average = [](double hz, double span) {
    const double x = std::numbers::pi * hz * span;
    return std::pow(std::sin(x) / x, 2);
  };
  const auto step = [](int reg) { return std::pow(10.0, (reg - 7) * 1.5 / 20); };
  const struct {
    double hz;
    std::uint8_t bass, treble;
  } cases[] = {{50, 7, 7}, {50, 15, 7}, {200, 0, 7}, {1000, 15, 15}, {6000, 7, 0}, {6000, 7, 15}};
  for (const auto& c : cases) {
    AudioRig rig(with_inputs(tone(c.hz, -20)), {0x3F, 0x3F, c.bass, c.treble, 0x2F, 1});
    rig.listen();
    rig.audcnt(0x070);
    const Nanos from = rig.pc().now();
    rig.pc().idle_until(from + kSecond);
    const double rms = rig.heard().rms(0, from, from + kSecond);
    const double b = average(c.hz, 2.5e-3), t = average(c.hz, 0.25e-3);
    const double h = step(c.bass) * b + (1 - b) + (step(c.treble) - 1) * (1 - t);
    EXPECT_NEAR(rms / (0.1 / std::sqrt(2.0)), h, 0.01 * h) << c.hz << " " << int{c.bass} << " "
                                                          << int{c.treble};
  }
}

TEST(CardAudio, AWavFileOnALineInputPlaysRoundAndRound) {
  // 100 ms of a square wave at 50 Hz: +0.4 and -0.4, mono.
  const std::filesystem::path wav = std::filesystem::temp_directory_path() /
                                    ("korax_line_" + std::to_string(::getpid()) + ".wav");
  {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(wav.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> v(800);
    for (int i = 0; i < 800; ++i) v[i] = (i / 80) % 2 ? -0.4f : 0.4f;
    sf_writef_float(f, v.data(), 800);
    sf_close(f);
  }
  const Scenario s = parse_scenario(R"({"card": {"audio_inputs": [{"wav": ")" + wav.filename().string() +
                                        R"("}, "none"]}})",
                                    wav.parent_path());
  std::filesystem::remove(wav);
  AudioRig rig(s, {0x3F, 0x3F, 7, 7, 0x2F, 1});
  rig.listen();
  rig.audcnt(0x070);
  rig.pc().idle_until(rig.pc().now() + kSecond);
  const SpeakerTape& tape = rig.heard();
  // Virtual time t plays the file at t mod 0.1 s, on both speakers.
  for (double t : {0.5025, 0.5125, 0.8075, 0.8175}) {
    const auto x = tape.samples(1, static_cast<Nanos>(t * 1e9), static_cast<Nanos>(t * 1e9) + 100 * kMicro);
    ASSERT_FALSE(x.empty());
    EXPECT_NEAR(x[0].value, std::fmod(t, 0.02) < 0.01 ? 0.4 : -0.4, 1e-3) << t;
  }
}

// A mono WAV of `samples` at `rate` on input 1, through a scenario file as a user gives it.
Scenario with_wav(const std::string& name, int rate, const std::vector<float>& samples) {
  const std::filesystem::path wav = std::filesystem::temp_directory_path() /
                                    ("korax_" + name + "_" + std::to_string(::getpid()) + ".wav");
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(wav.c_str(), SFM_WRITE, &info);
  EXPECT_NE(f, nullptr);
  sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
  const Scenario s = parse_scenario(R"({"card": {"audio_inputs": [{"wav": ")" +
                                        wav.filename().string() + R"("}, "none"]}})",
                                    wav.parent_path());
  std::filesystem::remove(wav);
  return s;
}

// The line input and output are AC-coupled: a constant level reaches neither the speakers nor
// the digitizer, a step in it is heard as one thump within 0.2 s of it, and sub-audible tones
// fall away while audible ones pass.
TEST(CardAudio, TheLinePathIsAcCoupled) {
  {
    // A constant half of full scale, whether a long file or a one-frame file played round and
    // round, and a file at a rate of one sample a second: silence on the speakers, mid-scale in
    // the digitizer.
    struct File {
      int rate;
      std::vector<float> samples;
    };
    const File files[] = {{48000, std::vector<float>(48000, 0.5f)},
                          {48000, {0.5f}},
                          {1, {0.5f, -0.3f, 0.9f, 0.1f, -0.7f}}};
    for (const File& file : files) {
      const std::size_t frames = file.samples.size();
      AudioRig rig(with_wav("dc", file.rate, file.samples), {0x3F, 0x3F, 7, 7, 0x2F, 1});
      rig.listen();
      rig.audcnt(0x070);
      const Nanos from = rig.pc().now();
      rig.pc().idle_until(from + kSecond);
      EXPECT_LT(rig.heard().rms(0, from, from + kSecond), 1e-6) << frames;
      EXPECT_LT(rig.heard().rms(1, from, from + kSecond), 1e-6) << frames;
      rig.audcnt(0x06D);
      rig.rise();
      rig.rise();
      EXPECT_EQ(rig.read_row(500, 525), std::vector<std::uint16_t>(525, 0x800)) << frames;
    }
  }
  {
    // One second of silence, then one of the constant level, round and round: the step at 1 s
    // is a thump of at most a quarter of full scale, and 0.2 s after it the speakers are silent.
    std::vector<float> steps(96000, 0.0f);
    std::fill(steps.begin() + 48000, steps.end(), 0.5f);
    AudioRig rig(with_wav("step", 48000, steps), {0x3F, 0x3F, 7, 7, 0x2F, 1});
    rig.listen();
    rig.audcnt(0x070);
    rig.pc().idle_until(2 * kSecond);
    const SpeakerTape& tape = rig.heard();
    float loudest = 0;
    for (const SpeakerTape::Sample& x : tape.samples(0, 800 * kMilli, 1200 * kMilli))
      loudest = std::max(loudest, std::abs(x.value));
    EXPECT_GT(loudest, 0.2f);
    EXPECT_LT(loudest, 0.26f);
    EXPECT_LT(tape.rms(0, 1210 * kMilli, 1790 * kMilli), 1e-6);
    EXPECT_LT(tape.rms(0, 300 * kMilli, 790 * kMilli), 1e-6);
  }
  // Tones: 1 Hz about 18 dB down, 3 Hz about 2.5 dB, 20 Hz and up whole.
  const struct {
    double hz, gain;
  } tones[] = {{1, 0.125}, {3, 0.745}, {20, 1.0}, {1000, 1.0}};
  for (const auto& t : tones) {
    AudioRig rig(with_inputs(tone(t.hz, -6)), {0x3F, 0x3F, 7, 7, 0x2F, 1});
    rig.listen();
    rig.audcnt(0x070);
    const Nanos from = rig.pc().now();
    rig.pc().idle_until(from + 2 * kSecond);
    EXPECT_NEAR(rig.heard().rms(0, from, from + 2 * kSecond) / 0.3544, t.gain, 0.01) << t.hz;
  }
}

TEST(CardAudio, SpeakerFaultsSilenceOrSwapAChannel) {
  const struct {
    AudioFaults::Side dead;
    bool swapped;
    bool left_sounds, right_sounds;
  } cases[] = {{AudioFaults::Side::Left, false, false, false},
               {AudioFaults::Side::Right, false, true, false},
               {AudioFaults::Side::None, true, false, true}};
  for (const auto& c : cases) {
    Scenario s;
    s.card->faults.audio.dead_output = c.dead;
    s.card->faults.audio.swapped = c.swapped;
    AudioRig rig(s);
    rig.listen();
    rig.audcnt(0x24F);  // the left speaker alone
    rig.rise();
    rig.rise();
    rig.write_row(500, std::vector<std::uint16_t>(525, 0xC00));
    const Nanos from = rig.rise();
    rig.rise();
    const SpeakerTape& tape = rig.heard();
    const Nanos to = from + 30 * kMilli;
    EXPECT_EQ(tape.rms(0, from, to) > 0.01, c.left_sounds);
    EXPECT_EQ(tape.rms(1, from, to) > 0.01, c.right_sounds);
  }
}

TEST(CardAudio, TheSpeakersFollowTheLineRateAndStopWithTheLogic) {
  AudioRig rig;
  rig.listen();
  rig.audcnt(0x070);
  rig.pc().idle_until(rig.pc().now() + 100 * kMilli);
  rig.out(cardreg::vidfmt, 0);  // 625 lines
  rig.pc().idle_until(rig.pc().now() + 100 * kMilli);
  const Nanos stopped = rig.pc().now();
  rig.select();
  rig.pc().outp(kPos3, 0x00);  // the logic's reset: its configuration is lost
  rig.pc().idle_until(stopped + 100 * kMilli);
  const SpeakerTape& tape = rig.heard();
  ASSERT_GE(tape.stretches().size(), 2u);
  EXPECT_NEAR(tape.stretches().front().rate, 15734.27, 0.01);
  EXPECT_EQ(tape.stretches().back().rate, 15625);
  EXPECT_LE(tape.stretches().back().end(), stopped + 64 * kMicro);
}

}  // namespace
}  // namespace korax::machine::cardtest
