// The PC's own services: port dispatch, the virtual clock and its events, DOS, the video BIOS
// in text modes, the keyboard's type-ahead buffer.
//
// Decisions where DOS and the BIOS leave room:
// - The time of day is derived from the BIOS tick count, as DOS does, so it advances in steps of
//   one tick (about 5.5 hundredths). Setting the start time picks the nearest tick, and a tick is
//   turned back into hundredths by rounding, so a start of 09:00:00.00 reads back exactly.
// - At midnight (0x1800B0 ticks) the tick count and the time of day start again at 0.
// - Teletype output scrolls the whole screen at row 24 and fills the new row with the attribute
//   of the cell under the cursor, as the BIOS does.
// - Console line input (the C library's getchar on the console) echoes what is typed, ends at
//   Enter, and hands back only the first character: the rest of the line is dropped.
// - A mode set to a mode the VGA does not have changes nothing. Console output in a graphics
//   mode moves the cursor but draws nothing. The BIOS's scroll in a graphics mode scrolls the
//   pixels of the character cells and fills with the attribute byte as a colour.

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "machine/pc.h"

#include "machine/host_file.h"
#include "machine/pic8259.h"
#include "machine/vga.h"

namespace korax::machine {

namespace {

constexpr std::uint64_t kPitHz = 1'193'182;         // the timer's input clock
constexpr std::uint64_t kTicksPerDay = 0x1800B0;    // what the BIOS counts to midnight
constexpr std::uint64_t kHundredthsPerDay = 8'640'000;
constexpr std::uint8_t kBell = 0x07;

bool is_text_mode(std::uint8_t mode) { return mode <= 3 || mode == 7; }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

struct Pc::OpenFile {
  HostFile host;
  bool read_fault = false;
};

Pc::Pc()
    : pic_master_(std::make_unique<Pic8259>(0x20, 0x08, 0xB8)),
      pic_slave_(std::make_unique<Pic8259>(0xA0, 0x70, 0xFF)) {
  for (std::size_t i = 0; i < kTextRows * kTextCols; ++i) {
    text_memory_[i * 2] = ' ';
    text_memory_[i * 2 + 1] = 0x07;
  }
  vga_ = std::make_unique<Vga>(std::span<std::uint8_t>(text_memory_));
  vga_->set_mode(video_mode_, scan_lines_, /*keep_memory=*/true);
  set_start_time(9 * 360000);

  // The controllers and their wiring: the second one's output is the first one's level 2, the
  // first one's output the processor's INTR line.
  attach_ports(pic_master_.get(), 0x20, 0x21);
  attach_ports(pic_slave_.get(), 0xA0, 0xA1);
  pic_slave_->on_output([this](bool state) { pic_master_->set_input(2, state); });
  pic_master_->on_unmodelled([this](std::string_view what) { log_.note("pic 0x20", what, now()); });
  pic_slave_->on_unmodelled([this](std::string_view what) { log_.note("pic 0xA0", what, now()); });
  pic_master_->on_output([this](bool state) {
    intr_ = state;
    if (state) schedule(now());
  });
  // The BIOS's default handlers of the hardware levels.
  for (int level = 0; level < 16; ++level) {
    bios_irq_handlers_[level] = {this, level};
    const int vector = level < 8 ? 0x08 + level : 0x70 + level - 8;
    vectors_[vector] = {[](void* context) {
                          auto* h = static_cast<BiosIrqHandler*>(context);
                          if (h->level >= 8) h->pc->outp(0xA0, 0x20);
                          h->pc->outp(0x20, 0x20);
                        },
                        &bios_irq_handlers_[level]};
  }
}

Pc::~Pc() = default;

void Pc::set_time_limit(Nanos limit) {
  time_limit_ = limit;
  schedule(limit == kNever ? kNever : limit + 1);
}

void Pc::set_frontend(Frontend* frontend) {
  frontend_ = frontend;
  next_poll_ = frontend ? now() + poll_interval_ : kNever;
  schedule(next_poll_);
}

void Pc::set_poll_interval(Nanos interval) {
  poll_interval_ = interval;
  if (frontend_) set_frontend(frontend_);
}

void Pc::set_start_time(std::uint32_t hundredths_since_midnight) {
  // The tick nearest to the wanted time, as DOS does when the time is set. DOS converts between
  // ticks and hundredths with the BIOS's day of 0x1800B0 ticks.
  const std::uint64_t h = hundredths_since_midnight % kHundredthsPerDay;
  start_ticks_ =
      static_cast<std::uint32_t>((h * kTicksPerDay * 2 / kHundredthsPerDay + 1) / 2 % kTicksPerDay);
  ticks_known_from_ = ticks_known_until_ = 0;
}

// Everything that happens at a point in time: the time limit, the timed devices, the front
// end's poll. Called by advance() once the clock reaches next_event_.
void Pc::on_event() {
  const Nanos now = this->now();
  if (now > time_limit_) throw Halt{Halt::Reason::VirtualTimeLimit};
  set_next_event(kNever);
  for (TimedDevice* d : timed_) schedule(d->service(now));
  if (frontend_ && now >= next_poll_) {
    next_poll_ = now + poll_interval_;
    frontend_->poll(*this);
  }
  if (frontend_ && idling_) next_poll_ = std::max(next_poll_, frontend_->idle_poll_due(*this));
  if (frontend_) schedule(next_poll_);
  if (time_limit_ != kNever) schedule(time_limit_ + 1);
  if (intr_ && !in_interrupt_) take_interrupt();
}

void Pc::set_irq(int level, bool state) {
  if (level < 0 || level > 15) return;
  if (level < 8) {
    pic_master_->set_input(level, state);
  } else {
    pic_slave_->set_input(level - 8, state);
  }
}

// The processor's side of an interrupt: the acknowledge cycle (through the first controller, and
// the second one when the first names its cascade level), then the vector's handler, with further
// interrupts held off until it returns.
void Pc::take_interrupt() {
  int level = pic_master_->acknowledge();
  std::uint8_t vector = pic_master_->vector_for(level);
  if (level == 2) vector = pic_slave_->vector_for(pic_slave_->acknowledge());
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(in_interrupt_);
  const InterruptVector v = vectors_[vector];
  // A vector of 0000:0000 would send a real processor into the vector table; here nothing runs.
  if (v.fn) v.fn(v.context);
  if (intr_) schedule(now());
}

void Pc::idle_until(Nanos t) {
  // Advance from event to event so that devices and the poll see every one on the way; the
  // poll is put off to when the front end needs it from the first event on.
  struct Idling {
    bool& flag;
    const bool was;
    explicit Idling(bool& f) : flag(f), was(f) { flag = true; }
    ~Idling() { flag = was; }
  } idling(idling_);
  // A key typed on the way (a front end's poll) ends the wait there: the program waiting for it
  // takes it when it comes, not at the end of the span the front end asked for.
  const std::size_t keys_before = type_ahead_.size();
  for (Nanos now = this->now(); now < t && type_ahead_.size() <= keys_before; now = this->now()) {
    const Nanos step = std::min(t, next_event_) - now;
    advance(step > 0 ? step : t - now);
  }
  // The program runs again: the poll comes at every interval again.
  if (frontend_ && next_poll_ > now() + poll_interval_) {
    next_poll_ = now() + poll_interval_;
    schedule(next_poll_);
  }
}

// ---- Keyboard --------------------------------------------------------------------------------

void Pc::type_key(Key key, bool asked_for) { type_ahead_.push_back({key, asked_for}); }

Key Pc::take_key() {
  if (type_ahead_.empty() && frontend_) frontend_->key_needed(*this);
  if (type_ahead_.empty()) throw Halt{Halt::Reason::KeysUsedUp};
  const Key key = type_ahead_.front().key;
  type_ahead_.pop_front();
  if (frontend_) frontend_->key_taken(*this, key);
  return key;
}

std::uint8_t Pc::dos_read_key() {
  advance(kServiceCallCost);
  if (pending_scan_ >= 0) {
    const auto scan_code = static_cast<std::uint8_t>(pending_scan_);
    pending_scan_ = -1;
    return scan_code;
  }
  const Key key = take_key();
  if (key.ascii == 0) pending_scan_ = key.scan;
  return key.ascii;
}

std::uint8_t Pc::dos_flush_and_read_key() {
  // The flush empties what was typed ahead; a key handed over because the program asked for it
  // is the answer to this very read, so it stays.
  std::erase_if(type_ahead_, [](const BufferedKey& k) { return !k.asked_for; });
  return dos_read_key();
}

bool Pc::dos_key_waiting() {
  advance(kServiceCallCost);
  if (pending_scan_ >= 0) return true;
  if (type_ahead_.empty() && frontend_) frontend_->key_wanted(*this);
  return !type_ahead_.empty();
}

std::uint8_t Pc::stdin_getchar() {
  std::string line;
  for (;;) {
    advance(kServiceCallCost);
    const Key key = take_key();
    if (key.ascii == 0) continue;  // extended keys do not enter a console line
    if (key.ascii == '\r') {
      teletype('\r');
      teletype('\n');
      break;
    }
    if (key.ascii == 0x08) {
      if (!line.empty()) {
        line.pop_back();
        teletype(0x08);
        teletype(' ');
        teletype(0x08);
      }
      continue;
    }
    line.push_back(static_cast<char>(key.ascii));
    teletype(key.ascii);
  }
  return line.empty() ? static_cast<std::uint8_t>('\n') : static_cast<std::uint8_t>(line[0]);
}

// ---- Console output --------------------------------------------------------------------------

void Pc::dos_putchar(std::uint8_t c) {
  advance(kServiceCallCost);
  stdout_log_.push_back(static_cast<char>(c));
  teletype(c);
}

void Pc::stdout_write(std::string_view text) {
  advance(kServiceCallCost);
  for (const char ch : text) {
    const auto c = static_cast<std::uint8_t>(ch);
    if (c == '\n') {
      stdout_log_ += "\r\n";
      teletype('\r');
      teletype('\n');
    } else {
      stdout_log_.push_back(ch);
      teletype(c);
    }
  }
}

void Pc::teletype(std::uint8_t c) {
  switch (c) {
    case kBell:
      ++bells_;
      if (frontend_) frontend_->bell(*this);
      return;
    case 0x08:
      if (cursor_col_ > 0) --cursor_col_;
      return;
    case '\r':
      cursor_col_ = 0;
      return;
    case '\n':
      ++cursor_row_;
      break;
    case '\t':
      // DOS's console expands a tab with blanks to the next multiple of eight columns.
      do teletype(' ');
      while (cursor_col_ % 8 != 0);
      return;
    default:
      if (is_text_mode(video_mode_)) {
        text_memory_[(cursor_row_ * text_cols_ + cursor_col_) * 2] = c;
      }
      if (++cursor_col_ >= text_cols_) {
        cursor_col_ = 0;
        ++cursor_row_;
      }
      break;
  }
  if (cursor_row_ >= kTextRows) {
    cursor_row_ = kTextRows - 1;
    scroll_text(1, attr_at(cursor_row_, cursor_col_), 0, 0, kTextRows - 1, text_cols_ - 1);
  }
}

void Pc::scroll_text(int lines, std::uint8_t attr, int top, int left, int bottom, int right) {
  bottom = std::min(bottom, kTextRows - 1);
  right = std::min(right, text_cols_ - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;  // 0 blanks the whole window
  for (int r = top; r <= bottom; ++r) {
    const int from = r + lines;
    for (int c = left; c <= right; ++c) {
      const std::size_t dst = static_cast<std::size_t>(r * text_cols_ + c) * 2;
      if (from <= bottom) {
        const std::size_t src = static_cast<std::size_t>(from * text_cols_ + c) * 2;
        text_memory_[dst] = text_memory_[src];
        text_memory_[dst + 1] = text_memory_[src + 1];
      } else {
        text_memory_[dst] = ' ';
        text_memory_[dst + 1] = attr;
      }
    }
  }
}

// ---- DOS: clock, version, vectors ------------------------------------------------------------

std::uint32_t Pc::ticks_since_midnight() const {
  const Nanos t = now();
  if (t >= ticks_known_from_ && t < ticks_known_until_) return ticks_known_;
  constexpr unsigned __int128 kTickNanos = 65'536ull * kSecond;  // a tick is this over kPitHz
  const auto elapsed = static_cast<unsigned __int128>(t) * kPitHz / kTickNanos;
  ticks_known_ = static_cast<std::uint32_t>((start_ticks_ + elapsed) % kTicksPerDay);
  // The count holds from the first nanosecond of its tick to the first of the next.
  ticks_known_from_ = static_cast<Nanos>((elapsed * kTickNanos + kPitHz - 1) / kPitHz);
  ticks_known_until_ = static_cast<Nanos>(((elapsed + 1) * kTickNanos + kPitHz - 1) / kPitHz);
  return ticks_known_;
}

TimeOfDay Pc::dos_time_of_day() {
  advance(kServiceCallCost);
  const std::uint64_t ticks = ticks_since_midnight();
  if (ticks == time_of_day_ticks_) return time_of_day_;
  std::uint64_t h = (ticks * kHundredthsPerDay * 2 / kTicksPerDay + 1) / 2;
  h = std::min<std::uint64_t>(h, 8'639'999);
  TimeOfDay t;
  t.hours = static_cast<std::uint8_t>(h / 360'000);
  t.minutes = static_cast<std::uint8_t>(h / 6'000 % 60);
  t.seconds = static_cast<std::uint8_t>(h / 100 % 60);
  t.hundredths = static_cast<std::uint8_t>(h % 100);
  time_of_day_ticks_ = ticks;
  time_of_day_ = t;
  return t;
}

std::array<std::uint8_t, 2> Pc::dos_version() {
  advance(kServiceCallCost);
  return dos_version_;
}

InterruptVector Pc::dos_get_vector(std::uint8_t n) {
  advance(kServiceCallCost);
  return vectors_[n];
}

void Pc::dos_set_vector(std::uint8_t n, InterruptVector v) {
  advance(kServiceCallCost);
  vectors_[n] = v;
}

// ---- DOS: files in the current directory -------------------------------------------------------

DosResult Pc::dos_open(std::string_view name) {
  advance(kServiceCallCost);
  // Only plain names in the current directory: the diskette has no folders of its own.
  if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos || name == "." ||
      name == "..") {
    return {2, 0};
  }
  const std::string wanted = upper(name);
  std::error_code ec;
  std::filesystem::path found;
  for (const auto& entry : std::filesystem::directory_iterator(current_dir_, ec)) {
    if (entry.is_regular_file(ec) && upper(entry.path().filename().string()) == wanted) {
      found = entry.path();
      break;
    }
  }
  for (const std::string& absent : absent_files_) {
    if (upper(absent) == wanted) found.clear();
  }
  if (found.empty()) return {2, 0};
  if (files_.size() >= 15) return {4, 0};
  // Opening reads nothing; a name that stops being a regular file meanwhile is refused.
  std::optional<HostFile> host = HostFile::open(found);
  if (!host) return {5, 0};
  std::uint16_t handle = 5;
  while (files_.count(handle)) ++handle;
  files_[handle] = std::make_unique<OpenFile>(OpenFile{
      std::move(*host), !unreadable_file_.empty() && upper(unreadable_file_) == wanted});
  return {0, handle};
}

DosResult Pc::dos_read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) {
  advance(kServiceCallCost);
  const auto it = files_.find(handle);
  if (it == files_.end()) return {6, 0};
  if (it->second->read_fault) return {30, 0};
  const std::optional<std::size_t> n = it->second->host.read(buffer, count);
  if (!n) return {30, 0};
  return {0, static_cast<std::uint16_t>(*n)};
}

DosResult Pc::dos_close(std::uint16_t handle) {
  advance(kServiceCallCost);
  if (files_.erase(handle) == 0) return {6, 0};
  return {0, 0};
}

// ---- Video BIOS ------------------------------------------------------------------------------

void Pc::bios_set_mode(std::uint8_t mode) {
  advance(kServiceCallCost);
  const bool keep_memory = (mode & 0x80) != 0;
  const auto number = static_cast<std::uint8_t>(mode & 0x7F);
  const bool text = is_text_mode(number);
  if (!vga_->set_mode(number, text ? pending_scan_lines_ : scan_lines_, keep_memory)) return;
  video_mode_ = number;
  border_ = 0;
  cursor_row_ = 0;
  cursor_col_ = 0;
  text_cols_ = text ? vga_->mode().cols : kTextCols;
  if (text) {
    scan_lines_ = pending_scan_lines_;
    // The whole 80 × 25 page, which in 40 columns is two screens.
    if (!keep_memory) {
      for (std::size_t i = 0; i < kTextRows * kTextCols; ++i) {
        text_memory_[i * 2] = ' ';
        text_memory_[i * 2 + 1] = 0x07;
      }
    }
  }
}

void Pc::bios_scroll_up(std::uint8_t lines, std::uint8_t attr, std::uint8_t top,
                        std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
  advance(kServiceCallCost);
  if (is_text_mode(video_mode_)) scroll_text(lines, attr, top, left, bottom, right);
  else vga_->scroll_cells(lines, attr, top, left, bottom, right);
}

void Pc::bios_set_border(std::uint8_t color) {
  advance(kServiceCallCost);
  border_ = color;
}

void Pc::bios_select_scan_lines(std::uint8_t al) {
  advance(kServiceCallCost);
  static constexpr std::uint16_t kLines[] = {200, 350, 400};
  if (al < 3) pending_scan_lines_ = kLines[al];
}

std::uint16_t Pc::bios_tick_count() {
  advance(kPortAccessCost);
  return static_cast<std::uint16_t>(ticks_since_midnight());
}

// ---- Looking at the screen -----------------------------------------------------------------------

std::string Pc::row_text(int row) const {
  std::string out;
  for (int c = 0; c < text_cols_; ++c) append_utf8(out, cp437_to_unicode(char_at(row, c)));
  return out;
}

std::string Pc::screen_text() const {
  std::string out;
  for (int r = 0; r < kTextRows; ++r) {
    int end = text_cols_;
    while (end > 0 && (char_at(r, end - 1) == ' ' || char_at(r, end - 1) == 0)) --end;
    for (int c = 0; c < end; ++c) append_utf8(out, cp437_to_unicode(char_at(r, c)));
    out.push_back('\n');
  }
  return out;
}

}  // namespace korax::machine
