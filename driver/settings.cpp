// The start-up settings: after the logic load the driver leaves the card idle for the system's
// applications: every control register set, the three I2C chips programmed by the driver's own
// sender, the pattern memory loaded for a full unscaled window, the input lock pulsed in step with
// the card's frame signal, and the frame buffer filled.
//
// The frame signal is bit 1 of reg_status. Every wait for it is bounded by the kernel's
// millisecond counter (the low word at offset 4 of the global information segment), so a card
// whose timing has stopped delays the start-up by at most a few tens of milliseconds per wait.

#include "driver/korxinit.h"

namespace korax::driver {

using machine::FarPtr;
using machine::Kestrel;

namespace {

constexpr std::uint8_t kIdLow = 0xB3, kIdHigh = 0x80;
constexpr int kPolls = 100;                   // line polls before the sender gives up
constexpr std::uint16_t kMinBitDelay = 10;
constexpr std::uint16_t kMaxBitDelay = 180;   // the last try's delay: 35 tries in all
constexpr std::uint16_t kBitDelayStep = 5;
constexpr std::uint8_t kDacAddress = 0x48;    // the address byte the modifier applies to
constexpr std::uint16_t kFrameWait = 40;      // milliseconds
constexpr std::uint16_t kFrameSignal = 0x02;  // reg_status bit 1

}  // namespace

void make_pattern(std::uint8_t* patterns, Pattern which, std::uint16_t a, std::uint16_t b,
                  std::uint16_t c) {
  if (b == 0 || c == 0) return;
  // A start past the last position leaves nothing to mark (the sums are taken without wrap).
  if (a >= 1024) return;
  if (static_cast<std::uint32_t>(a) + b > 1024) b = static_cast<std::uint16_t>(1024 - a);
  if (b < c) c = b;

  const auto put = [&](std::uint16_t position, bool marked) {
    std::uint8_t& byte = patterns[2 * (position >> 2) + static_cast<int>(which)];
    const auto bit = static_cast<std::uint8_t>(0x08 >> (position & 3));
    byte = static_cast<std::uint8_t>(marked ? byte | bit : byte & ~bit);
  };
  put(a, true);
  std::int32_t e = 2 * (c - 1) - (b - 1);
  for (std::uint16_t p = static_cast<std::uint16_t>(a + 1); p < a + b; ++p) {
    if (e > 0) {
      put(p, true);
      e += 2 * (c - b);
    } else {
      put(p, false);
      e += 2 * (c - 1);
    }
  }
}

// ---- The card ---------------------------------------------------------------------------------

std::uint16_t Korxinit::find_adapter() {
  std::uint16_t& base = data.install.iobase;
  if (base != 0) return base;
  // The search of the adapter load, for a start-up that runs without it. The card's original ran
  // it with interrupts off; at system start nothing is armed to interrupt it, so it runs as is.
  for (std::uint8_t setup = 0x08; setup <= 0x0F && base == 0; ++setup) {
    pc_.outp(kSetupPort, setup);
    const std::uint8_t id_low = pc_.inp(kPos0);
    const std::uint8_t id_high = pc_.inp(kPos1);
    if (id_low == kIdLow && id_high == kIdHigh) {
      base = static_cast<std::uint16_t>((pc_.inp(kPos4) & 7) * 0x1000 + 0x300);
    }
  }
  pc_.outp(kSetupPort, 0x00);
  return base;
}

void Korxinit::startup() {
  // Without a card, base 0 would put the registers on the system board's own ports.
  const std::uint16_t base = find_adapter();
  if (base == 0) return;
  const auto out = [&](std::uint16_t reg, std::uint16_t v) {
    pc_.outpw(static_cast<std::uint16_t>(base + reg), v);
  };

  out(reg_tvmode, 0x0004);  // the reset pulse
  pc_.busy_loop(1000);
  out(reg_tvmode, 0x0000);

  out(reg_inten, 0);
  out(reg_status, 1);
  out(reg_commode, 0);
  out(reg_audcnt, 0);
  for (int i = 0; i < 8; ++i) out(reg_colkey, 0);
  out(reg_wecr, 3);
  out(reg_sya, 0);
  out(reg_unused, 2);
  out(reg_vref, 0x01E4);
  out(reg_sxa, 0);
  out(reg_href, 0);
  out(reg_ldhrcnt, 0x002C);
  out(reg_ldxpndx, 0x0017);
  out(reg_ldxpndy, 0);
  out(reg_vidfmt, 1);
  out(reg_ilcr, 0);
  out(reg_olcr, 0);
  out(reg_vidoutcr, 2);
  out(reg_audlden, 0);

  InstallData& d = data.install;
  iic_send(d.msg_9051.data());
  if (iic_send(d.msg_8444.data()) != kIicSent) {
    // The DAC of the other card level answers at 0x48.
    d.iic.address_modifier ^= 0x04;
    iic_send(d.msg_8444.data());
    out(reg_audcnt, 0x0020);
  }
  iic_send(d.msg_6300.data());

  load_scaled_patterns();
  input_lock_pulse();
  fill_frame_buffer();
  out(reg_vidoutcr, 2);
}

// ---- The I2C sender ---------------------------------------------------------------------------

void Korxinit::set_sda(std::uint16_t base, std::uint16_t level) {
  pc_.outpw(static_cast<std::uint16_t>(base + reg_sda), level);
  iic_wait();
}

void Korxinit::set_scl(std::uint16_t base, std::uint16_t level) {
  pc_.outpw(static_cast<std::uint16_t>(base + reg_scl), level);
  iic_wait();
}

std::uint16_t Korxinit::poll_line(std::uint16_t port) {
  pc_.inpw(port);
  const std::uint16_t level = pc_.inpw(port) & 1;
  iic_wait();
  return level;
}

bool Korxinit::poll_for(std::uint16_t port, std::uint16_t level) {
  for (int i = 0; i < kPolls; ++i) {
    if (poll_line(port) == level) return true;
  }
  return false;
}

bool Korxinit::bus_free(std::uint16_t base) {
  const auto sda = static_cast<std::uint16_t>(base + reg_sda);
  const auto scl = static_cast<std::uint16_t>(base + reg_scl);
  for (int i = 0; i < kPolls; ++i) {
    if (poll_line(sda) == 1 && poll_line(scl) == 1) return true;
  }
  return false;
}

// One byte, most significant bit first, and its acknowledge. False: the attempt has failed.
bool Korxinit::send_byte(std::uint16_t base, std::uint8_t byte) {
  const auto sda = static_cast<std::uint16_t>(base + reg_sda);
  const auto scl = static_cast<std::uint16_t>(base + reg_scl);
  for (int bit = 7; bit >= 0; --bit) {
    set_sda(base, (byte >> bit) & 1);       // SCL low: data may change
    set_scl(base, 1);                       // SCL released: the chip samples the bit
    if (!poll_for(scl, 1)) return false;    // a chip holds the clock too long
    set_scl(base, 0);
  }
  set_sda(base, 1);                         // SDA released for the chip's acknowledge
  set_scl(base, 1);
  if (!poll_for(scl, 1)) return false;
  if (!poll_for(sda, 0)) {                  // no chip pulled SDA low: not acknowledged
    set_scl(base, 0);
    return false;
  }
  set_scl(base, 0);
  return true;
}

bool Korxinit::send_message(std::uint16_t base, const std::uint8_t* message) {
  set_sda(base, 0);                         // start: SDA falls while SCL is high
  set_scl(base, 0);
  const std::uint8_t count = message[0];
  for (int i = 1; i <= count; ++i) {
    std::uint8_t byte = message[i];
    if (i == 1 && byte == kDacAddress) byte |= data.install.iic.address_modifier;
    if (!send_byte(base, byte)) return false;
  }
  return true;
}

void Korxinit::stop(std::uint16_t base) {
  set_sda(base, 0);                         // SCL low, SDA low
  set_scl(base, 1);
  poll_for(static_cast<std::uint16_t>(base + reg_scl), 1);  // a late clock does not fail it
  set_sda(base, 1);                         // stop: SDA rises while SCL is high
}

std::uint16_t Korxinit::iic_send(const std::uint8_t* message) {
  IicState& s = data.install.iic;
  if (s.busy) return kIicSent;  // a message under way: this one counts as sent
  const std::uint16_t base = find_adapter();
  if (base == 0) return kIicFailed;
  s.busy = 1;
  for (;;) {
    set_sda(base, 1);                       // both lines released
    set_scl(base, 1);
    if (!bus_free(base)) {                  // held low: fail at once, no stop, no retry
      s.busy = 0;
      return kIicFailed;
    }
    const bool sent = send_message(base, message);
    stop(base);
    if (sent) {
      s.busy = 0;
      return kIicSent;
    }
    if (s.bit_delay >= kMaxBitDelay) {
      s.bit_delay = kMinBitDelay;
      s.busy = 0;
      return kIicFailed;
    }
    s.bit_delay = static_cast<std::uint16_t>(s.bit_delay + kBitDelayStep);
  }
}

// ---- Frame signal -----------------------------------------------------------------------------

std::uint16_t Korxinit::milliseconds() {
  if (data.install.info_selector == 0) {
    std::uint16_t local = 0;
    os_.info_segment(&data.install.info_selector, &local);  // asked for once, at the first wait
  }
  return os_.peek16(FarPtr{Kestrel::kInfoMilliseconds, data.install.info_selector});
}

Korxinit::Deadline Korxinit::frame_deadline() {
  const std::uint16_t start = milliseconds();
  return {start, static_cast<std::uint16_t>(start + kFrameWait)};
}

bool Korxinit::wait_frame_signal(std::uint16_t base, bool level, Deadline deadline) {
  const auto port = static_cast<std::uint16_t>(base + reg_status);
  for (;;) {
    if (((pc_.inpw(port) & kFrameSignal) != 0) == level) return true;
    const std::uint16_t now = milliseconds();
    // A deadline of 65,535 is never passed in 16 bits: the counter wrapping below the start
    // ends the wait too, 41 ms on. (A deadline that wraps is passed at once.)
    if (now > deadline.end || now < deadline.start) return false;
  }
}

void Korxinit::synchronised_status_write(std::uint16_t value) {
  const std::uint16_t base = find_adapter();
  if (base == 0) return;
  const Deadline deadline = frame_deadline();
  if (wait_frame_signal(base, true, deadline)) wait_frame_signal(base, false, deadline);
  pc_.outpw(static_cast<std::uint16_t>(base + reg_status), value);
}

// ---- Pattern memory ---------------------------------------------------------------------------

// Bank 1 (X): word k = X byte k + 256 × Y byte k. Bank 2 (Y): word k = Y byte k + 256 × X byte
// k + 1, the missing X byte 256 read as 0.
void Korxinit::write_pattern_bank(std::uint16_t base, std::uint16_t bank) {
  const std::array<std::uint8_t, 512>& p = data.install.patterns;
  pc_.outpw(static_cast<std::uint16_t>(base + reg_pramcr), bank);
  pc_.outpw(static_cast<std::uint16_t>(base + reg_pramclr), bank);
  for (int k = 0; k < 256; ++k) {
    const std::uint8_t low = bank == 1 ? p[2 * k] : p[2 * k + 1];
    const std::uint8_t high = bank == 1 ? p[2 * k + 1] : (k < 255 ? p[2 * k + 2] : 0);
    pc_.outpw(static_cast<std::uint16_t>(base + reg_prdatr),
              static_cast<std::uint16_t>(low | (high << 8)));
  }
}

void Korxinit::load_scaled_patterns() {
  const std::uint16_t base = find_adapter();
  if (base == 0) return;
  InstallData& d = data.install;
  const Settings& s = d.settings;
  d.patterns.fill(0);
  make_pattern(d.patterns.data(), Pattern::X, s.x_start, s.x_length, s.x_count);
  make_pattern(d.patterns.data(), Pattern::Y, s.y_start, s.y_length, s.y_count);

  synchronised_status_write(static_cast<std::uint16_t>(s.status_value & ~1u));  // sampling off
  pc_.outpw(static_cast<std::uint16_t>(base + reg_sxa), s.window_x);
  pc_.outpw(static_cast<std::uint16_t>(base + reg_sya), s.window_y);
  write_pattern_bank(base, 1);
  write_pattern_bank(base, 2);
  synchronised_status_write(s.status_value);
  pc_.outpw(static_cast<std::uint16_t>(base + reg_pramcr), 4);
}

// The first n positions marked, four to a word: 0x000F, then 0x0008, 0x000C or 0x000E for a
// remainder of 1, 2 or 3, then 0x0000.
void Korxinit::write_full_window_bank(std::uint16_t base, std::uint16_t bank, std::uint16_t n) {
  pc_.outpw(static_cast<std::uint16_t>(base + reg_pramcr), bank);
  pc_.outpw(static_cast<std::uint16_t>(base + reg_pramclr), bank);
  for (int k = 0; k < 256; ++k) {
    std::uint16_t word = 0x0000;
    if (n >= 4) {
      word = 0x000F;
      n = static_cast<std::uint16_t>(n - 4);
    } else if (n > 0) {
      word = n == 1 ? 0x0008 : n == 2 ? 0x000C : 0x000E;
      n = 0;
    }
    pc_.outpw(static_cast<std::uint16_t>(base + reg_prdatr), word);
  }
}

void Korxinit::input_lock_pulse() {
  const std::uint16_t base = find_adapter();
  if (base == 0) return;
  const Settings& s = data.install.settings;
  const auto out = [&](std::uint16_t reg, std::uint16_t v) {
    pc_.outpw(static_cast<std::uint16_t>(base + reg), v);
  };

  out(reg_ilcr, 2);
  out(reg_sxa, s.full_window_x);
  out(reg_sya, s.full_window_y);
  write_full_window_bank(base, 1, s.full_x_count);
  write_full_window_bank(base, 2, s.full_y_count);
  out(reg_pramcr, 4);

  // Sampling on for one frame signal period, between edges of the frame signal.
  Deadline deadline = frame_deadline();
  if (wait_frame_signal(base, true, deadline) && wait_frame_signal(base, false, deadline)) {
    out(reg_status, static_cast<std::uint16_t>(s.status_value & 1));
    if (wait_frame_signal(base, true, deadline)) {
      // The last three waits share a fresh deadline of 40 ms, like the driver's other waits, so
      // that a frame signal that stops here delays the installation but cannot stop it.
      deadline = frame_deadline();
      // Bounded: a frame signal stuck at 1 ends this wait when the fresh deadline passes.
      if (wait_frame_signal(base, false, deadline) &&
          // Bounded: a frame signal stuck at 0 ends this wait when the fresh deadline passes.
          wait_frame_signal(base, true, deadline)) {
        // Bounded: a frame signal stuck at 1 ends this wait when the fresh deadline passes.
        wait_frame_signal(base, false, deadline);
      }
    }
  }
  out(reg_status, static_cast<std::uint16_t>(s.status_value & ~1u));

  // The scaled-window patterns again, from the buffer as it stands.
  out(reg_sxa, s.window_x);
  out(reg_sya, s.window_y);
  write_pattern_bank(base, 1);
  write_pattern_bank(base, 2);
  out(reg_pramcr, 4);
  out(reg_ilcr, 0);
}

// ---- Frame buffer -----------------------------------------------------------------------------

void Korxinit::fill_frame_buffer() {
  const std::uint16_t base = find_adapter();
  if (base == 0) return;
  const auto out = [&](std::uint16_t reg, std::uint16_t v) {
    pc_.outpw(static_cast<std::uint16_t>(base + reg), v);
  };
  out(reg_ilcr, 4);
  out(reg_pcxainc, 1);
  for (std::uint16_t row = 0; row < 512; ++row) {
    out(reg_pcyaddr, row);
    out(reg_pcxaddr, 0);
    for (int i = 0; i < 1024; ++i) out(reg_fbdata, 0x0001);
  }
  out(reg_pcyaddr, 0);
  out(reg_ilcr, 0);
  out(reg_pcxaddr, 0);
  out(reg_pcxainc, 1);
}

}  // namespace korax::driver
