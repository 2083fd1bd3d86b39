// The card's timing bits and its interrupt, delivered through the two interrupt controllers.

#include "machine/pic8259.h"
#include "tests/machine/card_rig.h"

namespace korax::machine::cardtest {
namespace {

struct TimingRig : CardRig {
  explicit TimingRig(const Scenario& s = {}) : CardRig(s) { EXPECT_TRUE(load_good().done); }
  bool bit(int b) { return (in(cardreg::status) >> b) & 1; }
  // Polls until the bit has gone low and then high; the time of the rise, or -1 past `limit`.
  Nanos next_rise(int b, Nanos limit = kSecond) {
    const Nanos end = pc().now() + limit;
    while (bit(b)) {
      if (pc().now() > end) return -1;
    }
    while (!bit(b)) {
      if (pc().now() > end) return -1;
    }
    return pc().now();
  }
  // Rising edges of the bit within `span`.
  int rises_within(int b, Nanos span) {
    const Nanos end = pc().now() + span;
    int n = 0;
    bool last = bit(b);
    while (pc().now() < end) {
      const bool v = bit(b);
      n += v && !last;
      last = v;
    }
    return n;
  }
};

TEST(Timing, FrameAndFieldTogglesRunAtTheFormatsRates) {
  const struct {
    std::uint16_t vidfmt;
    Nanos frame;  // ns, rounded
  } cases[] = {{1, 33'366'667}, {0, 40'000'000}};
  for (const auto& c : cases) {
    TimingRig rig;
    rig.out(cardreg::vidfmt, c.vidfmt);
    const Nanos first = rig.next_rise(2);
    Nanos last = first;
    for (int i = 0; i < 10; ++i) last = rig.next_rise(2);
    EXPECT_NEAR(static_cast<double>(last - first), 10.0 * c.frame, 2 * kMicro) << c.vidfmt;
    const Nanos f1 = rig.next_rise(1);
    Nanos f2 = f1;
    for (int i = 0; i < 10; ++i) f2 = rig.next_rise(1);
    EXPECT_NEAR(static_cast<double>(f2 - f1), 5.0 * c.frame, 2 * kMicro) << c.vidfmt;
  }
}

TEST(Timing, TheResetPulseHoldsTheTimingAndRestartsIt) {
  TimingRig rig;
  rig.out(cardreg::vidfmt, 0);
  rig.out(cardreg::tvmode, 4);
  EXPECT_EQ(rig.rises_within(1, 50 * kMilli) + rig.rises_within(2, 50 * kMilli), 0);
  EXPECT_EQ(rig.in(cardreg::status) & 0x06, 0);
  rig.out(cardreg::tvmode, 0);
  const Nanos released = rig.pc().now();
  // A new frame starts at the release: the frame toggle rises half a frame later.
  EXPECT_NEAR(static_cast<double>(rig.next_rise(2) - released), 20.0 * kMilli, 2 * kMicro);
}

TEST(Timing, AStoppedBitHoldsItsLevelFromTheStartOrAfterTheChosenSamplingWrite) {
  {
    Scenario s;
    s.card->faults.timing_stop = CardFaults::TimingStop{2, 0, 0};
    TimingRig rig(s);
    EXPECT_EQ(rig.rises_within(2, 100 * kMilli), 0);
    EXPECT_FALSE(rig.bit(2));
    EXPECT_GE(rig.rises_within(1, 100 * kMilli), 4);  // the other bit runs: a 20 ms field
  }
  {
    // Bit 1 stops high after the rise that follows the second write of 1 to reg_status.
    Scenario s;
    s.card->faults.timing_stop = CardFaults::TimingStop{1, 1, 2};
    TimingRig rig(s);
    rig.out(cardreg::status, 1);
    rig.out(cardreg::status, 0);
    EXPECT_GE(rig.rises_within(1, 50 * kMilli), 2);  // one per 20 ms field (625 lines)
    while (rig.bit(1)) {
    }
    rig.out(cardreg::status, 1);  // the second
    ASSERT_GT(rig.next_rise(1), 0);
    EXPECT_EQ(rig.next_rise(1, 200 * kMilli), -1);
    EXPECT_TRUE(rig.bit(1));
  }
}

// An interrupt handler as a program installs one: accepts the card's request and ends the
// interrupt at the controllers.
struct Handler {
  TimingRig* rig = nullptr;
  int level = 3;
  int calls = 0;
  bool send_eoi = true;
  std::uint16_t accept = 2;  // what is written to reg_inten
  bool called_outside = false;  // ran while the processor was not taking an interrupt

  static void entry(void* self) {
    auto* h = static_cast<Handler*>(self);
    h->called_outside = h->called_outside || !h->rig->pc().in_interrupt();
    ++h->calls;
    h->rig->in(cardreg::inten);
    if (h->rig->in(cardreg::inten) & 2) h->rig->out(cardreg::inten, h->accept);
    if (!h->send_eoi) return;
    if (h->level == 9) h->rig->pc().outp(0xA0, 0x20);
    h->rig->pc().outp(0x20, 0x20);
  }
  InterruptVector vector() { return {&Handler::entry, this}; }
};

std::uint8_t in_service(Pc& pc, std::uint16_t command_port) {
  pc.outp(command_port, 0x0B);  // OCW3: read the in-service register
  const std::uint8_t isr = pc.inp(command_port);
  pc.outp(command_port, 0x0A);
  return isr;
}

TEST(Interrupt, Level3ReachesVector0BOnlyWhenUnmaskedAndAtTheNextPortAccess) {
  TimingRig rig;
  rig.out(cardreg::vidfmt, 1);
  Handler h{&rig};
  rig.pc().dos_set_vector(0x0B, h.vector());
  rig.out(cardreg::inten, 3);
  EXPECT_EQ(rig.in(cardreg::inten) & 2, 0);
  ASSERT_GT(rig.next_rise(2), 0);
  // Requested and on the line, but the BIOS left level 3 masked.
  EXPECT_EQ(rig.in(cardreg::inten) & 2, 2);
  EXPECT_TRUE(rig.card().irq_line());
  EXPECT_EQ(h.calls, 0);
  EXPECT_EQ(rig.pc().inp(0x21), 0xB8);
  rig.pc().outp(0x21, 0xB8 & 0xF7);
  EXPECT_EQ(h.calls, 0);  // taken at the next access, not inside the unmasking write
  rig.pc().inp(0x21);
  EXPECT_EQ(h.calls, 1);
  EXPECT_FALSE(h.called_outside);
  // Accepted with 2: request cleared, card disarmed, line down, controller free again.
  EXPECT_EQ(rig.in(cardreg::inten), 0);
  EXPECT_FALSE(rig.card().irq_line());
  EXPECT_EQ(in_service(rig.pc(), 0x20), 0);
  rig.next_rise(2);
  rig.next_rise(2);
  EXPECT_EQ(h.calls, 1);
}

TEST(Interrupt, Level9GoesThroughTheSecondControllerToVector71) {
  Scenario s;
  s.card->pos4 = 0x0B;  // base 0x3300, level 9
  TimingRig rig(s);
  EXPECT_EQ(rig.base(), 0x3300);
  Handler h{&rig, 9};
  h.accept = 3;  // stays armed: one interrupt per frame
  rig.pc().dos_set_vector(0x71, h.vector());
  rig.pc().outp(0xA1, static_cast<std::uint8_t>(rig.pc().inp(0xA1) & 0xFD));
  rig.out(cardreg::inten, 3);
  for (int i = 0; i < 5; ++i) rig.next_rise(2);
  EXPECT_GE(h.calls, 4);
  EXPECT_LE(h.calls, 5);
  EXPECT_EQ(in_service(rig.pc(), 0x20), 0);
  EXPECT_EQ(in_service(rig.pc(), 0xA0), 0);
  rig.out(cardreg::inten, 0);
  const int calls = h.calls;
  rig.next_rise(2);
  rig.next_rise(2);
  EXPECT_EQ(h.calls, calls);
}

TEST(Interrupt, WithoutEndOfInterruptTheLevelStaysBlocked) {
  TimingRig rig;
  Handler h{&rig};
  h.accept = 3;
  h.send_eoi = false;
  rig.pc().dos_set_vector(0x0B, h.vector());
  rig.pc().outp(0x21, 0xB0);
  rig.out(cardreg::inten, 3);
  for (int i = 0; i < 5; ++i) rig.next_rise(2);
  EXPECT_EQ(h.calls, 1);
  EXPECT_EQ(in_service(rig.pc(), 0x20), 0x08);
  EXPECT_TRUE(rig.card().irq_line());  // the card asks again every frame
  rig.pc().outp(0x20, 0x20);
  rig.pc().inp(0x21);
  EXPECT_EQ(h.calls, 2);
}

TEST(Interrupt, TheBiosDefaultHandlerEndsTheInterruptAndTheVectorsStartWithIt) {
  TimingRig rig;
  const InterruptVector bios = rig.pc().dos_get_vector(0x0B);
  EXPECT_NE(bios.fn, nullptr);
  EXPECT_NE(rig.pc().dos_get_vector(0x71).fn, nullptr);
  EXPECT_EQ(rig.pc().dos_get_vector(0x21).fn, nullptr);  // not a hardware level: 0000:0000
  rig.pc().outp(0x21, 0xB0);
  rig.out(cardreg::inten, 3);
  rig.next_rise(2);
  rig.pc().inp(0x21);
  EXPECT_EQ(in_service(rig.pc(), 0x20), 0);
  // The card's request is left pending; with the line held high no new edge comes, so the level
  // is not taken again until a program accepts the request.
  EXPECT_EQ(rig.in(cardreg::inten) & 2, 2);
  Handler h{&rig};
  rig.pc().dos_set_vector(0x0B, h.vector());
  rig.next_rise(2);
  EXPECT_EQ(h.calls, 0);
}

TEST(Interrupt, ACardWithoutInterruptNeverRequests) {
  Scenario s;
  s.card->faults.no_interrupt = true;
  TimingRig rig(s);
  Handler h{&rig};
  rig.pc().dos_set_vector(0x0B, h.vector());
  rig.pc().outp(0x21, 0xB0);
  rig.out(cardreg::inten, 3);
  for (int i = 0; i < 25; ++i) ASSERT_GT(rig.next_rise(2), 0);
  EXPECT_EQ(h.calls, 0);
  EXPECT_EQ(rig.in(cardreg::inten), 1);
  EXPECT_FALSE(rig.card().irq_line());
}

TEST(Interrupt, AStoppedFrameToggleStopsTheRequests) {
  Scenario s;
  s.card->faults.timing_stop = CardFaults::TimingStop{2, 0, 0};
  TimingRig rig(s);
  rig.out(cardreg::inten, 3);
  rig.pc().idle_until(rig.pc().now() + 200 * kMilli);
  EXPECT_EQ(rig.in(cardreg::inten) & 2, 0);
}

TEST(InterruptController, InitialisationMaskPriorityAndSpecificEoi) {
  Pic8259 pic(0x20, 0x08, 0xFF);
  bool out = false;
  pic.on_output([&out](bool s) { out = s; });
  pic.write8(0x20, 0x11);  // ICW1: cascade, ICW4 follows
  pic.write8(0x21, 0x50);  // vector base
  pic.write8(0x21, 0x04);  // ICW3
  pic.write8(0x21, 0x01);  // ICW4
  EXPECT_EQ(pic.read8(0x21), 0x00);  // initialisation clears the mask
  pic.set_input(5, true);
  pic.set_input(1, true);
  EXPECT_TRUE(out);
  EXPECT_EQ(pic.acknowledge(), 1);
  EXPECT_EQ(pic.vector_for(1), 0x51);
  EXPECT_FALSE(out);  // level 5 waits behind level 1 in service
  pic.write8(0x20, 0x61);  // specific EOI for level 1
  EXPECT_TRUE(out);
  EXPECT_EQ(pic.acknowledge(), 5);
  pic.write8(0x20, 0x20);
  pic.write8(0x21, 0x02);  // mask level 1
  pic.set_input(1, false);
  pic.set_input(1, true);
  EXPECT_FALSE(out);
  EXPECT_EQ(pic.acknowledge(), 7);  // nothing deliverable: spurious, nothing in service
  EXPECT_EQ(pic.isr(), 0);
  // A request withdrawn before it is taken leaves nothing behind.
  pic.set_input(3, true);
  pic.set_input(3, false);
  EXPECT_FALSE(out);
}

}  // namespace
}  // namespace korax::machine::cardtest
