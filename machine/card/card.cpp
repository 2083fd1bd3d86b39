#include "machine/card/card.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>


namespace korax::machine {

namespace {

constexpr std::uint8_t kIdLow = 0xB3;
constexpr std::uint8_t kIdHigh = 0x80;
constexpr std::uint8_t kPosReset = 0x0A;   // bits 1 and 3: the logic runs while both are 1
constexpr std::uint8_t kPosEnable = 0x40;  // configuration enable
constexpr std::uint8_t kPosClock = 0x80;   // configuration clock

}  // namespace

Card::Card(const CardScenario& scenario, Board& board)
    : board_(board),
      pos4_(scenario.pos4),
      iobase_(static_cast<std::uint16_t>(((scenario.pos4 & 7) << 12) | 0x300)),
      faults_(scenario.faults),
      inputs_(scenario.inputs),
      fb_(scenario.faults.stuck_bit),
      stopped_(scenario.faults.timing_stop) {

  tone_ = std::make_unique<Tone6300>();
  decoder_ = std::make_unique<Decoder9051>(inputs_, scenario.decoder_settle, faults_.decoder);
  if (scenario.dac_address) dac_ = std::make_unique<Dac8444>(*scenario.dac_address);
  // What the decoder and the DAC do shapes what is sampled, and so does a cable: the frame in
  // progress is written with the old settings first.
  const auto before_video_change = [this](Nanos now) {
    sample(now);
    ++picture_changes_;
  };
  decoder_->on_change(before_video_change);
  // The 6300's volumes, tone and source and the 8444's channel 6 shape the sound: what sounded
  // until now used the old ones.
  tone_->on_change([this](Nanos now) { audio_->settings_change(now); });
  if (dac_) {
    dac_->on_change([this, before_video_change](Nanos now) {
      before_video_change(now);
      audio_->settings_change(now);
    });
  }
  inputs_.on_change([this](int input) {
    const Nanos now = board_.now();
    sample(now);
    ++picture_changes_;
    decoder_->signal_changed(input, now);
  });
  if (scenario.chip_answers(Chip::Tone6300)) bus_.attach(tone_.get());
  if (scenario.chip_answers(Chip::Decoder9051)) bus_.attach(decoder_.get());
  if (dac_ && scenario.chip_answers(Chip::Dac8444)) bus_.attach(dac_.get());
  if (faults_.stretch) {
    I2cSlave* chip = tone_.get();
    if (faults_.stretch->chip == Chip::Decoder9051) chip = decoder_.get();
    if (faults_.stretch->chip == Chip::Dac8444) chip = dac_.get();
    if (chip) chip->set_stretch(faults_.stretch->polls);
  }
  if (faults_.line_held) bus_.hold_low(faults_.line_held->scl, faults_.line_held->duration);

  static const std::vector<std::uint8_t> kNoRegisters;
  audio_ = std::make_unique<AudioSection>(
      scenario.audio_inputs, faults_.audio,
      AudioSection::Wiring{
          [this](Nanos after) { return stopped_.frame_rise(timing_, after); },
          // The audio rows lie below the sampled picture: nothing to bring up to date first.
          [this](int line, int column) { return fb_.word(line, column); },
          [this](int line, int column, std::uint16_t word) {
            fb_.store(FrameBuffer::index(line, column), word);
            ++picture_changes_;  // the rows show at the foot of a 480-line picture
          },
          &tone_->registers(), dac_ ? &dac_->registers() : &kNoRegisters});
}

Card::~Card() { take_back_cells(); }

void Card::attach() {
  board_.attach_ports(this, iobase_, static_cast<std::uint16_t>(iobase_ + kDecodedPorts - 1));
  board_.attach_timed(this);
}

// ---- Option select and the logic ------------------------------------------------------------

std::uint8_t Card::pos_read(int reg) {
  switch (reg) {
    case 0: return kIdLow;
    case 1: return kIdHigh;
    case 2: return pos_[2];
    case 3: {
      auto v = static_cast<std::uint8_t>((pos_[3] & ~kPosReset) | (logic_done_ ? kPosReset : 0));
      if (faults_.readback && !logic_done_) {
        const std::uint32_t c = receiver_.clocks();
        if (c >= faults_.readback->first && c - faults_.readback->first < faults_.readback->count) {
          v ^= faults_.readback->xor_mask;
        }
      }
      return v;
    }
    case 4: return pos4_;
    default:
      log(reg >= 5 && reg <= 7 ? "read of POS 5-7: not modelled, reads 0xFF" : "read of no POS register");
      return 0xFF;
  }
}

void Card::pos_write(int reg, std::uint8_t value) {
  if (reg < 0 || reg > 7) return;
  pos_written_[reg] = true;
  if (reg != 2 && reg != 3) {
    log(reg <= 1   ? "write to POS 0-1 (the adapter identifier): read-only, ignored"
        : reg == 4 ? "write to POS 4: the option byte comes from the system's configuration, ignored"
                   : "write to POS 5-7: not modelled, ignored");
  }
  const std::uint8_t old = pos_[reg];
  pos_[reg] = value;
  if (reg == 2) {
    update_answering();
  } else if (reg == 3) {
    if ((value & kPosReset) != kPosReset) {
      logic_reset();
    } else if ((old & kPosReset) == kPosReset && !(old & kPosClock) && (value & kPosClock) &&
               (value & kPosEnable)) {
      configuration_clock((value & 1) != 0);
    }
  }
}

void Card::configuration_clock(bool bit) {
  if (faults_.logic == CardFaults::Logic::Corrupt && receiver_.clocks() == kCorruptClock) {
    bit = !bit;
  }
  const bool was_done = receiver_.done();
  receiver_.clock(bit);
  if (!was_done && receiver_.done() && faults_.logic != CardFaults::Logic::NeverConfirms) {
    logic_starts();
  }
}

void Card::logic_reset() {
  receiver_.reset();
  if (logic_done_) audio_->logic_stopped(board_.now());
  logic_done_ = false;
  update_answering();
}

// A freshly started logic: every register 0, the I2C lines released, timing for 625 lines (the
// format register reads 0) until the program sets the format.
void Card::logic_starts() {
  const Nanos now = board_.now();
  logic_done_ = true;
  take_back_cells();
  record_.held = {};
  fb_.reset_counters();
  audio_rows_ = false;
  sampling_ = false;
  pram_address_ = 0;
  colkey_ = 0;
  armed_ = request_ = false;
  next_irq_edge_ = kNever;
  timing_.restart(now, true);
  forget_status();
  sampled_frame_ = -1;
  audio_->logic_started(now, true);
  bus_.set_master_sda(true, now);
  bus_.set_master_scl(true, now);
  update_answering();
}

void Card::update_answering() {
  answering_ = logic_done_ && (pos_[2] & 1);
  update_paths();
  update_irq();
}

// While the card does not answer, every word written to it is recorded and lost; while it
// answers, the latch-only registers keep theirs at once (at their even ports: a word at an odd
// port reaches the register below it, which the register path does), and so does the data port
// in its plain case. A new set of paths starts with every cell back from the bus: a port is lent
// again at its next word, if its path then only keeps it.
void Card::update_paths() {
  take_back_cells();
  for (std::uint16_t offset = 0; offset < kRegisterSpan; ++offset) {
    record_.path[offset] = !answering_                              ? PortPath::Lost
                           : (offset & 1) == 0 && latch_only(offset) ? PortPath::Keep
                                                                     : PortPath::Register;
  }
  update_data_path();
}

void Card::lend_cell(std::uint16_t offset) {
  const PortPath path = record_.path[offset];
  if (board_.lend_word_cell(this, static_cast<std::uint16_t>(iobase_ + offset),
                         path == PortPath::Keep ? &record_.held[offset] : &record_.last[offset]))
    record_.lent |= RegisterRecord::bit(offset);
}

void Card::take_back_cell(std::uint16_t offset) {
  if (!(record_.lent & RegisterRecord::bit(offset))) return;
  record_.last[offset] = record_.last_word(offset);
  board_.take_back_word_cell(static_cast<std::uint16_t>(iobase_ + offset));
  record_.lent &= ~RegisterRecord::bit(offset);
}

void Card::take_back_cells() {
  for (std::uint16_t offset = 0; record_.lent != 0; ++offset) take_back_cell(offset);
  take_back_window();
  take_back_status();
}

void Card::lend_window() {
  WordWindow& w = fb_.data_port();
  w.last = record_.last[cardreg::fbdata];
  window_lent_ = board_.lend_word_window(this, static_cast<std::uint16_t>(iobase_ + cardreg::fbdata), &w);
}

void Card::lend_status() {
  status_lent_ = board_.lend_read_word(this, static_cast<std::uint16_t>(iobase_ + cardreg::status), &status_word_,
                                       status_until_);
}

void Card::take_back_status() {
  if (!status_lent_) return;
  board_.take_back_read_word(static_cast<std::uint16_t>(iobase_ + cardreg::status));
  status_lent_ = false;
}

void Card::take_back_window() {
  if (!window_lent_) return;
  record_.last[cardreg::fbdata] = fb_.data_port().last;
  board_.take_back_word_window(static_cast<std::uint16_t>(iobase_ + cardreg::fbdata));
  window_lent_ = false;
}

void Card::update_data_path() {
  if (answering_) record_.path[cardreg::fbdata] = plain_data() ? PortPath::Data : PortPath::Register;
  if (record_.path[cardreg::fbdata] != PortPath::Data) take_back_window();
}

// ---- Registers --------------------------------------------------------------------------------

std::uint8_t Card::read8(std::uint16_t port) {
  const std::uint16_t word = read16(static_cast<std::uint16_t>(port & ~1u));
  return static_cast<std::uint8_t>((port & 1) ? word >> 8 : word);
}

void Card::write8(std::uint16_t port, std::uint8_t value) {
  // A byte written to a register's even port reaches the register as its low byte.
  write16(static_cast<std::uint16_t>(port & ~1u),
          static_cast<std::uint16_t>((port & 1) ? value << 8 : value));
}

// The card's one way in for a word read: the data port's plain case at once, the rest on the
// register path.
std::uint16_t Card::read16(std::uint16_t port) {
  const auto offset = static_cast<std::uint16_t>(port - iobase_);
  if (offset == cardreg::fbdata && record_.path[cardreg::fbdata] == PortPath::Data) {
    // The plain case holds: once a word has been written here, the bus takes the port's next
    // words itself.
    if (!window_lent_ && record_.written[cardreg::fbdata]) lend_window();
    return static_cast<std::uint16_t>(0xF000 | fb_.read_next());
  }
  return read_port(offset);
}

std::uint16_t Card::read_port(std::uint16_t offset) {
  if (offset == cardreg::status && answering_) {
    const Nanos now = board_.now();
    if (now >= status_from_ && now < status_until_) {  // polled: the same
      if (!status_lent_) lend_status();
      return status_word_;
    }
  }
  if (offset >= kRegisterSpan) {
    unknown_offset(offset, "read");
    return 0xFFFF;
  }
  if (!answering_) return 0xFFFF;  // no logic, or the card disabled: the bus floats
  if (offset == cardreg::fbdata) {
    sample(board_.now());
    write_pending_sample();
    if (audio_rows_) audio_->host_access(static_cast<int>(fb_.line()), false, board_.now());
    return static_cast<std::uint16_t>(0xF000 | fb_.read_next());
  }
  return read_register(offset);
}

// The card's one way in for a word written: recorded, then taken by the path its port has now;
// the plain paths are done here, the rest on the register path. A lost word or a latch-only
// register's lends the port's cell to the bus, so that the port's next words cost no call.
void Card::write16(std::uint16_t port, std::uint16_t value) {
  const auto offset = static_cast<std::uint16_t>(port - iobase_);
  if (offset >= kRegisterSpan) [[unlikely]] return unknown_offset(offset, "write");
  record_.last[offset] = value;
  record_.written[offset] = true;
  switch (record_.path[offset]) {
    case PortPath::Lost: return lend_cell(offset);
    case PortPath::Keep: record_.held[offset] = value; return lend_cell(offset);
    case PortPath::Data:  // plain_data(): no stuck bit
      fb_.write_next_plain(value);
      fb_.data_port().last = value;
      if (!window_lent_) lend_window();
      return;
    case PortPath::Register: return write_port(offset, value);
  }
}

void Card::write_port(std::uint16_t offset, std::uint16_t value) {
  if (offset == cardreg::fbdata) {
    sample(board_.now());
    write_pending_sample();
    if (audio_rows_) audio_->host_access(static_cast<int>(fb_.line()), true, board_.now());
    processor_write(value);
    return;
  }
  write_register(offset, value);
}

std::uint16_t Card::read_register(std::uint16_t offset) {
  const RegisterInfo* info = register_at(offset);
  if (info == nullptr) return 0xFFFF;
  if (!info->readable) {  // written only: nothing drives the bus
    log("read of " + std::string(info->name) + ", which is only written: it floats (0xFFFF)");
    return 0xFFFF;
  }
  const Nanos now = board_.now();
  switch (offset) {
    case cardreg::inten:
      return static_cast<std::uint16_t>((armed_ ? cardfield::inten::ARM.mask() : 0) |
                                        (request_ ? cardfield::inten::REQUEST.mask() : 0));
    case cardreg::status: {
      take_back_status();  // the bus's word has run out: lent again at the next poll
      status_word_ = static_cast<std::uint16_t>(
          (stopped_.level(timing_, 1, now) ? cardfield::status::FIELD_TOGGLE.mask() : 0) |
          (stopped_.level(timing_, 2, now) ? cardfield::status::FRAME_TOGGLE.mask() : 0));
      // Both bits hold to the end of the quarter frame (or until a timing bit stops).
      const std::int64_t q = timing_.quarter(now);
      status_from_ = q < 0 ? now : timing_.quarter_start(q);
      status_until_ = q < 0 ? kNever : timing_.quarter_start(q + 1);
      if (const Nanos stop = stopped_.stops_at(); now < stop) status_until_ = std::min(status_until_, stop);
      return status_word_;
    }
    case cardreg::sda: return bus_.read_sda(now) ? 1 : 0;
    case cardreg::scl: return bus_.read_scl(now) ? 1 : 0;
    // The unused high bits float: they read 1.
    case cardreg::pcyaddr: return static_cast<std::uint16_t>(~cardfield::pcyaddr::LINE.mask() | fb_.line());
    case cardreg::pcxaddr: return static_cast<std::uint16_t>(~cardfield::pcxaddr::COLUMN.mask() | fb_.column());
    default: return 0xFFFF;  // the data port is the frame buffer's (read16)
  }
}

void Card::write_register(std::uint16_t offset, std::uint16_t value) {
  const Nanos now = board_.now();
  if (offset & 1) {
    // A word at an odd port lands in the register below it and does nothing more; the register's
    // cell comes back first, so that its port's last word is kept apart from this one.
    const auto below = static_cast<std::uint16_t>(offset & 0x3E);
    take_back_cell(below);
    record_.held[below] = value;
    return;
  }
  const RegisterInfo* info = register_at(offset);
  if (info == nullptr) return;
  if (const std::uint16_t extra = value & ~field_bits(offset); extra != 0 && info->write != RegWrite::Unmodelled) {
    char what[96];
    std::snprintf(what, sizeof what, "%s written with bits 0x%04X, which the card model does not have",
                  std::string(info->name).c_str(), extra);
    log(what);
  }
  // What is being sampled is written with the settings it began with.
  if (info->write != RegWrite::Keep) sample(now);
  record_.held[offset] = value;
  switch (info->write) {
    case RegWrite::Keep:  // as the plain port path does (write16)
      break;
    case RegWrite::Unmodelled:
      if (!value_known(offset, value)) {
        log(std::string(info->name) +
            " written with a value no program writes: what the card does with it is not modelled");
      }
      break;
    case RegWrite::Interrupt:
      armed_ = cardfield::inten::ARM.in(value);
      if (cardfield::inten::REQUEST.in(value)) request_ = false;
      next_irq_edge_ = kNever;
      if (armed_) arm_interrupt_edge(now);
      update_irq();
      break;
    case RegWrite::Sampling:
      sampling_write(now);
      forget_status();
      break;
    case RegWrite::Timing:
      forget_status();
      if (cardfield::tvmode::RESET.in(value)) {
        audio_->timing_change(now);
        timing_.hold();
        audio_->timing_held(now);
        next_irq_edge_ = kNever;
      } else if (timing_.held()) {
        restart_timing(now, !cardfield::vidfmt::LINES525.in(record_.held[cardreg::vidfmt]));
      }
      break;
    case RegWrite::I2cData:
      bus_.set_master_sda(cardfield::sda::LINE.in(value), now);
      break;
    case RegWrite::I2cClock:
      bus_.set_master_scl(cardfield::scl::LINE.in(value), now);
      break;
    case RegWrite::ColourKey:
      colkey_ = static_cast<std::uint8_t>((colkey_ << 1) | cardfield::colkey::BIT.of(value));
      break;
    case RegWrite::PatternClear:
      pram_address_ = 0;
      break;
    case RegWrite::PatternData: {
      if (const auto& stuck = faults_.pattern_ram_bit) {
        const auto bit = static_cast<std::uint16_t>(1u << stuck->bit);
        value = static_cast<std::uint16_t>(stuck->value ? value | bit : value & ~bit);
      }
      const std::uint16_t cr = record_.held[cardreg::pramcr];
      if (cardfield::pramcr::X_BANK.in(cr)) pram_[0][pram_address_] = value;
      if (cardfield::pramcr::Y_BANK.in(cr)) pram_[1][pram_address_] = value;
      pram_address_ = (pram_address_ + 1) & 255;
      break;
    }
    case RegWrite::Line:
      fb_.set_line(cardfield::pcyaddr::LINE.of(value));
      audio_rows_ = audiorows::holds(fb_.line());
      update_data_path();
      break;
    case RegWrite::Column:
      fb_.set_column(cardfield::pcxaddr::COLUMN.of(value));
      break;
    case RegWrite::ColumnStep:
      fb_.set_auto_increment(cardfield::pcxainc::STEP.in(value));
      break;
    case RegWrite::Window:
      update_data_path();  // reg_ilcr's bit 2 takes the processor's writes off the plain path
      break;
    case RegWrite::Format: {
      forget_status();
      const bool lines625 = !cardfield::vidfmt::LINES525.in(value);
      if (!timing_.held() && lines625 != timing_.lines625()) restart_timing(now, lines625);
      break;
    }
    case RegWrite::Audio:
      if (!audio_->control(value, now)) {
        char what[96];
        std::snprintf(what, sizeof what,
                      "reg_audcnt written 0x%04X, a control word the audio section does not model: it stops",
                      value);
        log(what);
      }
      update_data_path();
      break;
    case RegWrite::Data:  // the frame buffer's (write16)
      break;
  }
}

std::map<std::uint16_t, std::uint16_t> Card::port_writes(std::uint16_t pos_base) const {
  std::map<std::uint16_t, std::uint16_t> out;
  for (int i = 0; i < 8; ++i) {
    if (pos_written_[i]) out[static_cast<std::uint16_t>(pos_base + i)] = pos_[i];
  }
  for (std::uint16_t off = 0; off < kRegisterSpan; ++off) {
    if (record_.written[off]) {
      out[static_cast<std::uint16_t>(iobase_ + off)] =
          off == cardreg::fbdata && window_lent_ ? fb_.data_port().last : record_.last_word(off);
    }
  }
  return out;
}

void Card::log(std::string_view what) { board_.log().note("card", what, board_.now()); }

[[gnu::cold]] void Card::unknown_offset(std::uint16_t offset, const char* access) {
  char what[80];
  std::snprintf(what, sizeof what, "%s at offset 0x%02X, where the card has no register", access, offset);
  log(what);
}

// ---- Timing and interrupt -----------------------------------------------------------------------

// A new frame begins now: frames count from here.
void Card::restart_timing(Nanos now, bool lines625) {
  audio_->timing_change(now);
  timing_.restart(now, lines625);
  audio_->timing_restarted(now, lines625);
  sampled_frame_ = -1;
  if (armed_) arm_interrupt_edge(now);
}

void Card::arm_interrupt_edge(Nanos now) {
  next_irq_edge_ = stopped_.frame_rise(timing_, now);
  board_.schedule(next_irq_edge_);
}

Nanos Card::service(Nanos now) {
  if (!armed_ || !answering_) return kNever;
  if (now >= next_irq_edge_) {
    if (!faults_.no_interrupt) set_request(true);
    next_irq_edge_ = stopped_.frame_rise(timing_, now);
  }
  return next_irq_edge_;
}

void Card::set_request(bool request) {
  request_ = request;
  update_irq();
}

void Card::update_irq() {
  const bool line = answering_ && armed_ && request_;
  if (line == irq_line_) return;
  irq_line_ = line;
  if (on_irq_) on_irq_(line);
}

}  // namespace korax::machine
