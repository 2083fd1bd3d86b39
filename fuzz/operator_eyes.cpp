// The automatic operator's eyes on any screen: the text reader and every question's rule, judged
// on pictures the PC draws and that are then spoiled. The input is a list of steps, a line each,
// its first byte saying what the step does:
//
//   M m          set video mode m (a BIOS mode number; one the VGA lacks changes nothing)
//   T r a text   put the text's bytes on text row r % 25 from column 0, in attribute a
//   G r c text   the graphics library writes the text at row r, column c (each a byte, wrapped)
//   Q n r        the graphics library writes question n's text (n % the rules) and its further
//                text at row r
//   P            the picture is taken from the monitor now (the first look; again: replaced)
//   R x y w h c  a rectangle of w × h dots at (x, y) (each a byte × 4) painted into the first
//                look in colour c (a byte: one of the sixteen text colours, or a grey of c)
//   L            the later look is the first as it is now; rectangles after it go into the later
//   C w h        both looks cropped to w × h dots (each a byte × 4)
//
// Whatever the steps, the operator reads every row, names the question or none, and judges it
// without reading outside the pictures (the sanitizers check that) and with a reason of one
// printable line; a rule that measures the text screen answers "cannot make out" on any other
// picture.

#include <algorithm>
#include <string>

#include "fuzz/harness.h"
#include "host/operator/automatic_operator.h"
#include "host/operator/screen_reader.h"
#include "machine/pc.h"
#include "machine/text_font.h"
#include "machine/vga.h"

namespace {

using korax::fuzz::require;
using korax::machine::Rgb;
using korax::machine::RgbImage;

void paint(RgbImage& m, int x, int y, int w, int h, Rgb c) {
  for (int yy = std::max(0, y); yy < std::min(m.height, y + h); ++yy)
    for (int xx = std::max(0, x); xx < std::min(m.width, x + w); ++xx) {
      const std::size_t i = (static_cast<std::size_t>(yy) * static_cast<std::size_t>(m.width) +
                             static_cast<std::size_t>(xx)) * 3;
      m.rgb[i] = c.r, m.rgb[i + 1] = c.g, m.rgb[i + 2] = c.b;
    }
}

RgbImage cropped(const RgbImage& m, int w, int h) {
  RgbImage out;
  out.width = std::min(w, m.width), out.height = std::min(h, m.height);
  out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
  for (int y = 0; y < out.height; ++y)
    std::copy_n(m.rgb.begin() + static_cast<std::ptrdiff_t>(y) * m.width * 3, out.width * 3,
                out.rgb.begin() + static_cast<std::ptrdiff_t>(y) * out.width * 3);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using korax::machine::Pc;
  namespace op = korax::op;
  const std::string_view input = korax::fuzz::text_of(data, size);
  if (input.size() > 4096) return 0;  // a few dozen steps say all a screen can
  Pc pc;
  const auto look = [&pc] { return korax::machine::plain_monitor(pc.vga().picture()); };
  RgbImage first = look(), later;
  bool later_taken = false;
  const std::vector<op::QuestionRule>& rules = op::question_rules();

  for (std::size_t at = 0; at < input.size();) {
    std::size_t eol = input.find('\n', at);
    if (eol == std::string_view::npos) eol = input.size();
    const std::string_view step = input.substr(at, eol - at);
    at = eol + 1;
    if (step.empty()) continue;
    const std::string_view arg = step.substr(1);
    const auto byte = [&](std::size_t i) {
      return i < arg.size() ? static_cast<std::uint8_t>(arg[i]) : std::uint8_t{0};
    };
    const auto rest = [&](std::size_t from) { return arg.substr(std::min(from, arg.size())); };
    switch (step[0]) {
      case 'M':
        pc._setvideomode(byte(0));
        break;
      case 'T': {
        const int row = byte(0) % Pc::kTextRows;
        const std::string_view text = rest(2);
        const auto cols = static_cast<std::size_t>(pc.text_cols());
        for (std::size_t c = 0; c < text.size() && c < cols; ++c) {
          const auto cell = static_cast<std::uint32_t>((row * pc.text_cols() + static_cast<int>(c)) * 2);
          pc.poke_text(cell, static_cast<std::uint8_t>(text[c]));
          pc.poke_text(cell + 1, byte(1));
        }
        break;
      }
      case 'G':
        pc._settextposition(static_cast<std::int16_t>(byte(0) % 30 + 1),
                            static_cast<std::int16_t>(byte(1) % 80 + 1));
        pc._outtext(rest(2));
        break;
      case 'Q': {
        const op::QuestionRule& rule = rules[byte(0) % rules.size()];
        const auto row = static_cast<std::int16_t>(byte(1) % 30 + 1);
        if (!rule.context.empty()) {
          pc._settextposition(static_cast<std::int16_t>(row > 1 ? row - 1 : row + 1), 1);
          pc._outtext(rule.context);
        }
        pc._settextposition(row, 1);
        pc._outtext(rule.question);
        break;
      }
      case 'P':
        first = look();
        break;
      case 'R': {
        const std::uint8_t c = byte(4);
        const Rgb colour = c < 16 ? korax::machine::ega_colours()[c] : Rgb{c, c, c};
        paint(later_taken ? later : first, byte(0) * 4, byte(1) * 4, byte(2) * 4, byte(3) * 4, colour);
        break;
      }
      case 'L':
        later = first;
        later_taken = true;
        break;
      case 'C':
        first = cropped(first, byte(0) * 4, byte(1) * 4);
        if (later_taken) later = cropped(later, byte(0) * 4, byte(1) * 4);
        break;
      default:
        break;
    }
  }
  if (!later_taken) later = first;

  const std::vector<std::string> text = op::read_screen(first);
  for (const std::string& row : text)
    for (const char c : row) require(c >= 0x20 && c < 0x7F, "the text read is printable ASCII", row);
  const std::optional<op::QuestionRule> asked = op::identify_question(text);
  std::string reason;
  const bool yes = op::judge_picture(first, later, reason);
  require(korax::fuzz::fit_message(reason, 600), "the reason is one printable line", reason);
  if (asked && asked->text_screen && (first.width != 720 || first.height != 400))
    require(!yes && reason.find("cannot make out") != std::string::npos,
            "a rule of the text screen cannot make out another picture", reason);
  return 0;
}
