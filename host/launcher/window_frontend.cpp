#include "host/launcher/window_frontend.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/launcher/keys.h"
#include "host/launcher/text_blink.h"
#include "machine/png_file.h"
#include "machine/text_font.h"
#include "machine/vga.h"

namespace korax::host {
namespace {

using machine::Halt;
using machine::Key;
using machine::Nanos;
using machine::Pc;
using machine::Rgb;
using machine::RgbImage;
namespace scan = machine::scan;

// The longest wait for an event while nothing on the window moves.
constexpr int kIdleWaitMs = 50;
// While sound plays, the device is fed this often.
constexpr int kSoundWaitMs = 10;
// Live video is taken again at most this often (above any source's frame rate).
constexpr Nanos kVideoInterval = 15 * machine::kMilli;
// The level meter is drawn again at most this often.
constexpr auto kMeterInterval = std::chrono::milliseconds(50);
// The status line: one row of the 8 × 16 font with a margin, below the picture.
constexpr int kStatusHeight = kStatusLineHeight;
constexpr int kGlyphW = 8, kGlyphH = 16;
constexpr Rgb kStatusInk{0xC0, 0xC0, 0xC0}, kStatusPaper{0x18, 0x18, 0x28};
constexpr Rgb kKeyInk{0xFF, 0xFF, 0x55}, kMeterLit{0x55, 0xFF, 0x55}, kMeterLoud{0xFF, 0x55, 0x55},
    kMeterDark{0x40, 0x40, 0x50};
constexpr int kMeterBars = 8;

void put(RgbImage& image, int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                         static_cast<std::size_t>(x)) * 3;
  image.rgb[i] = c.r;
  image.rgb[i + 1] = c.g;
  image.rgb[i + 2] = c.b;
}

void fill(RgbImage& image, int x0, int y0, int w, int h, Rgb c) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) put(image, x, y, c);
}

// Text in code page 437 in the 8 × 16 font; returns the x after it.
int put_text(RgbImage& image, int x, int y, const std::string& text, Rgb ink, Rgb paper) {
  for (const char ch : text) {
    const auto code = static_cast<std::uint8_t>(ch);
    for (int row = 0; row < kGlyphH; ++row) {
      const std::uint8_t bits = machine::font_row(kGlyphH, code, row);
      for (int col = 0; col < kGlyphW; ++col)
        put(image, x + col, y + row, (bits & (0x80 >> col)) ? ink : paper);
    }
    x += kGlyphW;
  }
  return x;
}

// The PC key for a key of the window that carries no text; nullopt for one that does (it comes
// as text input) or that the PC has not.
std::optional<Key> special_key(const SDL_Keysym& k) {
  auto extended = [](std::uint8_t code) { return Key{0, code}; };
  switch (k.sym) {
    case SDLK_F1: return extended(scan::F1);
    case SDLK_F2: return extended(scan::F2);
    case SDLK_F3: return extended(scan::F3);
    case SDLK_F4: return extended(scan::F4);
    case SDLK_F10: return extended(scan::F10);
    case SDLK_UP: return extended(scan::Up);
    case SDLK_DOWN: return extended(scan::Down);
    case SDLK_LEFT: return extended(scan::Left);
    case SDLK_RIGHT: return extended(scan::Right);
    case SDLK_HOME: return extended(scan::Home);
    case SDLK_END: return extended(scan::End);
    case SDLK_PAGEUP: return extended(scan::PgUp);
    case SDLK_PAGEDOWN: return extended(scan::PgDn);
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return key_for_token("Enter");
    case SDLK_ESCAPE: return key_for_token("Esc");
    case SDLK_BACKSPACE: return key_for_token("Bksp");
    case SDLK_TAB: return key_for_token("Tab");
    default: break;
  }
  // Ctrl and a letter types its control character (the window sends no text for it).
  if ((k.mod & KMOD_CTRL) && !(k.mod & KMOD_ALT) && k.sym >= SDLK_a && k.sym <= SDLK_z)
    return ctrl_key(static_cast<char>('A' + (k.sym - SDLK_a)));
  return std::nullopt;
}

// The front end's own keys (the PC never sees them): F5 to F9 alone and with Shift, Pause and
// PrtSc, Shift+F11 and Shift+F12, Ctrl+Alt+Del.
std::optional<PersonControl> control_key(const SDL_Keysym& k) {
  const bool shift = (k.mod & KMOD_SHIFT) != 0;
  switch (k.sym) {
    case SDLK_DELETE:
      if ((k.mod & KMOD_CTRL) && (k.mod & KMOD_ALT)) return PersonControl::Restart;
      return std::nullopt;
    case SDLK_F11: return shift ? std::optional(PersonControl::SavePoint) : std::nullopt;
    case SDLK_F12: return shift ? std::optional(PersonControl::Restart) : std::nullopt;
    case SDLK_PAUSE: return PersonControl::Pause;
    case SDLK_PRINTSCREEN: return PersonControl::Picture;
    case SDLK_F5: return shift ? PersonControl::SoundRecording : PersonControl::Pause;
    case SDLK_F6: return shift ? PersonControl::VolumeDown : PersonControl::Slower;
    case SDLK_F7: return shift ? PersonControl::VolumeUp : PersonControl::Faster;
    case SDLK_F8: return PersonControl::Mute;
    case SDLK_F9: return shift ? PersonControl::Picture : PersonControl::Help;
    default: return std::nullopt;
  }
}

// The code points of UTF-8 text (a malformed byte stands for itself).
std::vector<char32_t> code_points(const char* text) {
  std::vector<char32_t> out;
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p;) {
    char32_t c = *p;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more) c &= 0x3F >> more;
    ++p;
    for (; more > 0 && (*p & 0xC0) == 0x80; --more, ++p) c = (c << 6) | (*p & 0x3F);
    out.push_back(c);
  }
  return out;
}

// The PC key for a character the window typed: printable ASCII, or a character of code page
// 437's upper half (é, ü, £ …), which types its code with no scan code.
std::optional<Key> text_key(char32_t c) {
  if (c >= 0x20 && c <= 0x7E) return key_for_char(static_cast<char>(c));
  for (int b = 0x80; b <= 0xFF; ++b)
    if (machine::cp437_to_unicode(static_cast<std::uint8_t>(b)) == c)
      return Key{static_cast<std::uint8_t>(b), 0};
  return std::nullopt;
}

}  // namespace

const std::vector<std::string>& window_keys() {
  static const std::vector<std::string> keys{
      " F5 or Pause   pause and resume",
      " F6  F7        slower, faster (x1 to x100)",
      " F8            mute and unmute",
      " Shift+F6 F7   volume down, up",
      " Shift+F5      start and stop a sound recording",
      " PrtSc         save the picture (also Shift+F9)",
      " F9            this help",
      " F11           the bench: video cables and set-ups",
      " Shift+F11     save point: the keys so far, for --resume",
      " Ctrl+Alt+Del  restart the PC from power-on (also Shift+F12)",
      " Shift+F8      fit the window, or whole multiples only",
      " Alt+Enter     full screen",
      " F12           quit",
  };
  return keys;
}

bool display_available() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return true;
  }
  return false;
}

PictureRect picture_rect(int win_w, int win_h, int status_h, int pic_w, int pic_h,
                         Scaling scaling) {
  PictureRect r;
  const int avail_w = std::max(win_w, 1), avail_h = std::max(win_h - status_h, 1);
  if (pic_w <= 0 || pic_h <= 0) return r;
  // The 4:3 frame as wide as the picture.
  const int frame_w = pic_w, frame_h = pic_w * 3 / 4;
  const int scale = std::min(avail_w / frame_w, avail_h / frame_h);
  if (scale >= 1 && scaling == Scaling::WholeNumber) {
    r.w = frame_w * scale;
    r.h = frame_h * scale;
  } else {
    r.w = std::min(avail_w, avail_h * 4 / 3);
    r.h = r.w * 3 / 4;
  }
  r.x = (avail_w - r.w) / 2;
  r.y = (avail_h - r.h) / 2;
  return r;
}

WindowFrontend::~WindowFrontend() { stop(); }

bool WindowFrontend::start(PersonFrontend& person, std::string& error) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // each dot repeated, never smeared
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  video_started_ = true;
  // The largest whole multiple of the 720 × 540 frame that fits nine tenths of the screen.
  int scale = 1;
  SDL_DisplayMode desktop;
  if (SDL_GetDesktopDisplayMode(0, &desktop) == 0)
    while (720 * (scale + 1) <= desktop.w * 9 / 10 &&
           540 * (scale + 1) + kStatusHeight <= desktop.h * 9 / 10)
      ++scale;
  window_ = SDL_CreateWindow("korax: Quorvane Video Adapter/A diagnostics",
                             SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 720 * scale,
                             540 * scale + kStatusHeight, SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    stop();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 320, 240 + kStatusHeight);
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    stop();
    return false;
  }
  SDL_StartTextInput();
  redraw_ = true;
  person_ = &person;
  return true;
}

void WindowFrontend::stop() {
  person_ = nullptr;
  if (picture_tex_) SDL_DestroyTexture(picture_tex_);
  if (status_tex_) SDL_DestroyTexture(status_tex_);
  if (enlarged_tex_) SDL_DestroyTexture(enlarged_tex_);
  enlarged_tex_ = nullptr;
  enlarged_w_ = enlarged_h_ = 0;
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  picture_tex_ = status_tex_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  video_started_ = false;
}

bool WindowFrontend::type(Pc& pc, Key key) {
  if (person_->type(pc, key)) return true;
  redraw_ = true;  // the cable panel took it
  return false;
}

bool WindowFrontend::handle(Pc& pc, const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: throw Halt{Halt::Reason::OperatorQuit};
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) throw Halt{Halt::Reason::OperatorQuit};
      redraw_ = true;  // resized, exposed, shown
      return false;
    case SDL_TEXTINPUT: {
      if (SDL_GetModState() & KMOD_ALT) return false;  // Alt with a key is the window's
      bool typed = false;
      for (const char32_t c : code_points(event.text.text))
        if (const auto key = text_key(c)) typed = type(pc, *key) || typed;
      return typed;
    }
    case SDL_KEYDOWN: {
      const SDL_Keysym& k = event.key.keysym;
      const bool repeat = event.key.repeat != 0;
      const bool shifted = (k.mod & KMOD_SHIFT) != 0;
      if (k.sym == SDLK_F12 && !shifted) throw Halt{Halt::Reason::OperatorQuit};
      if (k.sym == SDLK_F11 && !shifted) {
        if (!repeat) {
          person_->panel().toggle();
          redraw_ = true;
        }
        return false;
      }
      if (k.sym == SDLK_F8 && (k.mod & KMOD_SHIFT)) {
        if (!repeat)
          scaling_ = scaling_ == Scaling::Fit ? Scaling::WholeNumber : Scaling::Fit;
        redraw_ = true;
        return false;
      }
      if (const auto what = control_key(k)) {
        if (!repeat || *what == PersonControl::Slower || *what == PersonControl::Faster ||
            *what == PersonControl::VolumeDown || *what == PersonControl::VolumeUp)
          person_->control(pc, *what);
        redraw_ = true;
        return false;
      }
      if ((k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && (k.mod & KMOD_ALT)) {
        if (!repeat) {
          fullscreen_ = !fullscreen_;
          SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
          redraw_ = true;
        }
        return false;
      }
      if (const auto key = special_key(k)) return type(pc, *key);
      return false;
    }
    default: return false;
  }
}

bool WindowFrontend::take_input(Pc& pc, int wait) {
  bool typed = false;
  SDL_Event event;
  if (wait > 0 && SDL_WaitEventTimeout(&event, wait)) typed = handle(pc, event) || typed;
  while (SDL_PollEvent(&event)) typed = handle(pc, event) || typed;
  return typed;
}

void WindowFrontend::show(Pc& pc) { draw(pc); }

int WindowFrontend::wait_ms(const Pc& pc) const {
  // Faster than wall time, a wait is shorter in proportion: a longer one would be a lag the
  // pacer drops rather than catches up.
  const int speed = person_->speed();
  int wait = std::max(1, kIdleWaitMs / speed);
  if (person_->sounding()) wait = kSoundWaitMs;
  if (person_->video_in_picture()) wait = std::min(wait, 20);
  if (blinking_) {
    const Nanos to_toggle = kBlinkHalf - pc.now() % kBlinkHalf;
    wait = std::min<int>(wait, static_cast<int>(to_toggle / speed / machine::kMilli) + 1);
  }
  return std::max(wait, 1);
}

bool WindowFrontend::take_picture(const Pc& pc) {
  // The card's part of the picture is taken again at each of the source's frames.
  const bool changed = redraw_ || person_->picture_changed(pc, kVideoInterval);
  const bool hidden = blinking_ && blink_phase_hidden(pc.now());
  if (!changed && hidden == hidden_) return false;
  if (changed) {
    person_->take_picture(pc, picture_);
    blinking_ = has_blinking(pc);
  }
  hidden_ = blinking_ && blink_phase_hidden(pc.now());
  shown_ = picture_;
  if (hidden_) hide_blinking(pc, shown_);
  if (!person_->overlay(window_keys()).empty()) draw_panel(shown_);
  return true;
}

void WindowFrontend::draw_panel(RgbImage& image) const {
  const std::vector<std::string> lines = person_->overlay(window_keys());
  const int width = lines.empty() ? 0 : static_cast<int>(lines.front().size());
  const int left = std::max(0, (image.width - width * kGlyphW) / 2);
  const int top = std::max(0, (image.height - static_cast<int>(lines.size()) * kGlyphH) / 2);
  const auto& ega = machine::ega_colours();  // bright white on green, as the help boxes
  for (std::size_t i = 0; i < lines.size(); ++i)
    put_text(image, left, top + static_cast<int>(i) * kGlyphH, lines[i], ega[15], ega[2]);
}

std::string WindowFrontend::status_text(const Pc& pc) const {
  char right[64];
  const long long seconds = pc.now() / machine::kSecond;
  const machine::VideoModeInfo& m = pc.vga().mode();
  std::snprintf(right, sizeof right, "mode %02Xh %dx%d  %lld:%02lld:%02lld", pc.video_mode(),
                m.width, m.height, seconds / 3600, seconds / 60 % 60, seconds % 60);
  const std::string message = person_->message();
  const std::string state = person_->controls_status();
  std::string left = message.empty() ? std::string(" F1 help F9 keys F11 cables F12 quit")
                                     : " " + message;
  if (!state.empty()) left += "  " + state;
  if (scaling_ == Scaling::WholeNumber) left += "  whole multiples";
  return left + '\t' + right;
}

void WindowFrontend::draw_status(const std::string& text, const std::array<float, 2>& level,
                                 int width) {
  RgbImage line;
  line.width = width;
  line.height = kStatusHeight;
  line.rgb.assign(static_cast<std::size_t>(width) * kStatusHeight * 3, 0);
  fill(line, 0, 0, width, kStatusHeight, kStatusPaper);
  const int y = (kStatusHeight - kGlyphH) / 2;
  const auto tab = text.find('\t');
  const std::string left = text.substr(0, tab), right = text.substr(tab + 1);
  // The meter (or why there is no sound) at the right end, the mode and time before it.
  const int meter_w = 2 * (2 * kGlyphW + kMeterBars * 5) + kGlyphW;
  const std::string& sound_note = person_->sound_note();
  const std::string note = sound_note.empty() ? "" : " " + sound_note;
  const int right_w = static_cast<int>(right.size() + 2) * kGlyphW + meter_w +
                      static_cast<int>(note.size()) * kGlyphW;
  int x = 0;
  // The keys in yellow, what they do in grey; a message in white.
  const bool keys = left.rfind(" F1 help", 0) == 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    const bool key_letter = keys && (left[i] == 'F' || (left[i] >= '0' && left[i] <= '9') ||
                                     (left.compare(i, 5, "PrtSc") == 0));
    if (keys && left.compare(i, 5, "PrtSc") == 0) {
      x = put_text(line, x, y, "PrtSc", kKeyInk, kStatusPaper);
      i += 4;
      continue;
    }
    x = put_text(line, x, y, std::string(1, left[i]), key_letter ? kKeyInk : kStatusInk,
                 kStatusPaper);
  }
  x = std::max(x + kGlyphW, width - right_w);
  x = put_text(line, x, y, right + "  ", kStatusInk, kStatusPaper);
  // Without sound the meter still shows what the speakers play, after why it is not heard.
  if (!note.empty()) x = put_text(line, x, y, note.substr(1) + " ", kStatusInk, kStatusPaper);
  if (!strip_.empty()) {
    // The level strip: each channel's level over the last seconds, a column of two dots for each
    // span, oldest at the left, its height the span's peak (−48 dB at the foot, 0 dB full).
    const int top = y + 1, height = kGlyphH - 2;
    for (std::size_t ch = 0; ch < 2; ++ch) {
      x = put_text(line, x, y, ch == 0 ? "L " : " R ", kStatusInk, kStatusPaper);
      fill(line, x, top, kMeterBars * 5 - 1, height, kMeterDark);
      for (std::size_t i = 0; i < strip_.size(); ++i) {
        const int h = strip_[i][ch];
        fill(line, x + static_cast<int>(i) * 2, top + height - h, 2, h,
             h >= height ? kMeterLoud : kMeterLit);
      }
      x += kMeterBars * 5;
    }
  } else {
    for (int ch = 0; ch < 2; ++ch) {
      x = put_text(line, x, y, ch == 0 ? "L " : " R ", kStatusInk, kStatusPaper);
      const double db = level[ch] > 0 ? 20 * std::log10(std::min(1.0f, level[ch])) : -48.0;
      const int lit = level[ch] < 1.0f / 256 ? 0
                                             : static_cast<int>(std::lround((db + 48.0) / 48.0 *
                                                                             kMeterBars));
      for (int i = 0; i < kMeterBars; ++i) {
        const Rgb c = i >= lit ? kMeterDark : i >= kMeterBars - 1 ? kMeterLoud : kMeterLit;
        fill(line, x + i * 5, y + 3, 4, kGlyphH - 6, c);
      }
      x += kMeterBars * 5;
    }
  }
  if (status_tex_ == nullptr || status_tex_w_ != width) {
    if (status_tex_) SDL_DestroyTexture(status_tex_);
    status_tex_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                    width, kStatusHeight);
    status_tex_w_ = width;
  }
  if (status_tex_) SDL_UpdateTexture(status_tex_, nullptr, line.rgb.data(), width * 3);
}

SDL_Texture* WindowFrontend::enlarged(const PictureRect& r) {
  // Sharp: each dot repeated a whole number of times in each direction, then the rest (less than
  // twice) smoothed, so that no dot comes out wider than its neighbours. Where the picture is a
  // whole multiple, or the renderer cannot draw into a texture, the dots are repeated alone.
  const int kx = std::max(1, r.w / std::max(tex_w_, 1)), ky = std::max(1, r.h / std::max(tex_h_, 1));
  const bool exact = r.w % std::max(tex_w_, 1) == 0 && r.h % std::max(tex_h_, 1) == 0;
  const bool repeated = scaling_ == Scaling::WholeNumber || exact || !SDL_RenderTargetSupported(renderer_);
  // Less than twice the picture's size: it is smoothed from its own dots, with no copy between.
  const bool smoothed = !repeated && kx == 1 && ky == 1;
  const SDL_ScaleMode mode = smoothed ? SDL_ScaleModeLinear : SDL_ScaleModeNearest;
  if (static_cast<int>(mode) != picture_scale_mode_) {
    SDL_SetTextureScaleMode(picture_tex_, mode);
    picture_scale_mode_ = static_cast<int>(mode);
  }
  if (repeated || smoothed) return picture_tex_;
  const int w = tex_w_ * kx, h = tex_h_ * ky;
  if (enlarged_tex_ == nullptr || enlarged_w_ != w || enlarged_h_ != h) {
    if (enlarged_tex_) SDL_DestroyTexture(enlarged_tex_);
    enlarged_tex_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, w, h);
    enlarged_w_ = w;
    enlarged_h_ = h;
    if (enlarged_tex_ == nullptr) return picture_tex_;
    SDL_SetTextureScaleMode(enlarged_tex_, SDL_ScaleModeLinear);
  }
  if (SDL_SetRenderTarget(renderer_, enlarged_tex_) != 0) return picture_tex_;
  SDL_RenderCopy(renderer_, picture_tex_, nullptr, nullptr);
  SDL_SetRenderTarget(renderer_, nullptr);
  return enlarged_tex_;
}

void WindowFrontend::draw(const Pc& pc) {
  if (renderer_ == nullptr) return;
  int win_w = 0, win_h = 0;
  SDL_GetRendererOutputSize(renderer_, &win_w, &win_h);
  bool present = take_picture(pc);
  if (present) {
    if (picture_tex_ == nullptr || tex_w_ != shown_.width || tex_h_ != shown_.height) {
      if (picture_tex_) SDL_DestroyTexture(picture_tex_);
      picture_tex_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24,
                                       SDL_TEXTUREACCESS_STREAMING, shown_.width, shown_.height);
      picture_scale_mode_ = static_cast<int>(SDL_ScaleModeNearest);  // as the hint made it
      tex_w_ = shown_.width;
      tex_h_ = shown_.height;
    }
    if (picture_tex_) SDL_UpdateTexture(picture_tex_, nullptr, shown_.rgb.data(), shown_.width * 3);
  }
  // The status line: again when its text changes, and for the meter a few times a second.
  const auto now = Clock::now();
  const std::string text = status_text(pc);
  std::array<float, 2> level{0, 0};
  std::array<int, 2> bars{0, 0};
  level = person_->meter().peaks(pc.now());
  for (int ch = 0; ch < 2; ++ch) bars[ch] = static_cast<int>(level[ch] * 64);
  // While the screen asks what was heard, the strip in the meter's place.
  std::vector<std::array<int, 2>> strip;
  if (person_->asks_what_was_heard()) {
    constexpr int kColumns = kMeterBars * 5 / 2;
    for (const auto& span : person_->meter().history(pc.now(), kColumns))
      strip.push_back({static_cast<int>(LevelMeter::scale(span[0]) * (kGlyphH - 2) + 0.5),
                       static_cast<int>(LevelMeter::scale(span[1]) * (kGlyphH - 2) + 0.5)});
  }
  // While live video moves the window is drawn at each of its frames anyway: the meter goes with
  // them rather than drawing the window once more between.
  const bool meter_moved = (bars != level_bars_ || strip != strip_) &&
                           now - status_drawn_ >= kMeterInterval &&
                           (present || !person_->video_in_picture());
  if (redraw_ || text != status_ || meter_moved || status_tex_w_ != win_w) {
    strip_ = std::move(strip);
    draw_status(text, level, win_w);
    status_ = text;
    level_bars_ = bars;
    status_drawn_ = now;
    present = true;
  }
  if (!present && !redraw_) return;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  const PictureRect r =
      picture_rect(win_w, win_h, kStatusHeight, shown_.width, shown_.height, scaling_);
  const SDL_Rect dst{r.x, r.y, r.w, r.h};
  if (picture_tex_) SDL_RenderCopy(renderer_, enlarged(r), nullptr, &dst);
  const SDL_Rect status{0, win_h - kStatusHeight, win_w, kStatusHeight};
  if (status_tex_) SDL_RenderCopy(renderer_, status_tex_, nullptr, &status);
  SDL_RenderPresent(renderer_);
  redraw_ = false;
}

}  // namespace korax::host
