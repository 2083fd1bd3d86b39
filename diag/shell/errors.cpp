// The error box: every failure the operator is told of. A red single-line box over whatever is
// on the screen, with the error code to look up in the manual, one message line and the manual
// reference; it marks the run as failed and waits for the operator.

#include <cstdint>
#include <string>
#include <string_view>

#include "diag/korax.h"

namespace korax::diag {

namespace {

struct ErrorEntry {
  std::int16_t numb;
  const char* code;
  std::uint8_t indent;
  const char* message;
};

// Error number → code and message. Codes are not derived from the numbers; this is the table.
constexpr ErrorEntry kErrorTable[] = {
    {1, "V10", 7, "Could not find adapter."},
    {2, "V20", 6, "Adapter not initialized."},
    {3, "V30", 6, "Could not open KORAX.RAW"},
    {4, "V40", 6, "Could not read KORAX.RAW"},
    {5, "V50", 2, "Error reading adapter registers."},
    {6, "V60", 7, "Error IIC BUS failure."},
    {7, "V70", 7, "Error no Video Source."},
    {10, "V100", 7, "Error VGA pass through."},
    {11, "V100", 7, "Error VGA pass through."},
    {20, "V200", 10, "Video RAM Error."},
    {30, "V300", 5, "Error Video Buffer output."},
    {31, "V300", 5, "Error Video Buffer output."},
    {40, "V400", 6, "Error displaying stripes."},
    {50, "V500", 5, "Error Black level sample."},
    {60, "V600", 2, "Error displaying Black and White"},
    {67, "V600", 2, "Error displaying Black and White"},
    {68, "V600", 2, "Error displaying Black and White"},
    {69, "V600", 2, "Error displaying Black and White"},
    {690, "V600", 2, "Error displaying Black and White"},
    {691, "V600", 2, "Error displaying Black and White"},
    {692, "V600", 2, "Error displaying Black and White"},
    {693, "V600", 2, "Error displaying Black and White"},
    {61, "V610", 7, "Error displaying video."},
    {62, "V620", 1, "Error displaying video 640 by 350."},
    {63, "V630", 1, "Error displaying video 320 by 200."},
    {64, "V640", 1, "Error displaying video 360 by 350."},
    {65, "V650", 1, "Error displaying video 360 by 400."},
    {66, "V660", 3, "Error displaying video Mode 13."},
    {70, "V700", 1, "Error displaying Compressed video."},
    {71, "V710", 10, "Pattern RAM Error"},
    {80, "V800", 7, "Error on Video Protect."},
    {81, "V800", 7, "Error on Video Protect."},
    {90, "V900", 6, "Error on Graphic Protect."},
    {91, "V910", 3, "Tablix Compatibility Error"},
    {210, "A1000", 0, "Right Playback Digitized Audio Error"},
    {211, "A1001", 1, "Left Playback Digitized Audio Error"},
    {212, "A1002", 10, "Interrupt Failure"},
    {220, "A1010", 12, "No Line Audio"},
    {221, "A1020", 2, "Recording Digitized Audio Error"},
    {230, "A1030", 5, "Audio Loop Back Error-1kHz"},
    {231, "A1031", 5, "Audio Loop Back Error-52Hz"},
    {232, "A1032", 5, "Audio Loop Back Error-3kHz"},
    {233, "A1033", 3, "Audio Loop Back Error-LOW LEVEL"},
    {234, "A1034", 5, "Audio Loop Back Error-NOISE"},
};
constexpr ErrorEntry kUnknownError{0, nullptr, 11, "Unknown Error."};

constexpr std::uint8_t kBoxAttr = 0x47;
constexpr std::int16_t kBoxCol = 20;
constexpr std::int16_t kBoxTop = 10;
constexpr std::size_t kInside = 37;
constexpr std::int16_t kCodeCol = 42;  // right after "ERROR #"

const ErrorEntry& lookup(std::int16_t numb) {
  for (const ErrorEntry& e : kErrorTable)
    if (e.numb == numb) return e;
  return kUnknownError;
}

// One inside line of the box: left edge, the text padded to the box's width, right edge.
std::string box_line(std::string_view text) {
  std::string line(1, '\xB3');
  line += text;
  line.resize(1 + kInside, ' ');
  line += '\xB3';
  return line;
}

std::string box_edge(char left, char right) {
  std::string line(1, left);
  line.append(kInside, '\xC4');
  line += right;
  return line;
}

}  // namespace

std::int16_t Korax::disp_err(std::int16_t numb) {
  if (error == 0) error = 1;  // a value set by the caller stays

  std::int16_t r = kBoxTop;
  const std::int16_t c = kBoxCol;
  printext(box_edge('\xDA', '\xBF'), kBoxAttr, r++, c);
  printext(box_line("              ERROR #"), kBoxAttr, r++, c);
  printext(box_line(""), kBoxAttr, r++, c);

  const ErrorEntry& entry = lookup(numb);
  if (entry.code != nullptr) printext(entry.code, kBoxAttr, 11, kCodeCol);
  printext(box_line(std::string(entry.indent, ' ') + entry.message), kBoxAttr, r++, c);

  printext(box_line(""), kBoxAttr, r++, c);
  printext(box_line(" Refer to: Diagnostic Error messages"), kBoxAttr, r++, c);
  printext(box_line(" in Testing the Adapter  Section  of"), kBoxAttr, r++, c);
  printext(box_line(" the Quorvane Video Adapter Install-"), kBoxAttr, r++, c);
  printext(box_line(" ation   and   Technical   Reference"), kBoxAttr, r++, c);
  printext(box_line(" Manual."), kBoxAttr, r++, c);
  printext(box_line(""), kBoxAttr, r++, c);
  const std::int16_t prompt_row = r;
  printext(box_line("      Press Enter to Continue."), kBoxAttr, r++, c);
  printext(box_edge('\xC0', '\xD9'), kBoxAttr, r++, c);

  if (morv != 0 && numb < 10) {
    // Factory mode, bring-up errors: the technician may carry on as if the step had worked.
    printext(box_line("          Continue? (Y/N)."), kBoxAttr, prompt_row, c);
    for (;;) {
      std::uint8_t ch = read_key_no_echo();
      if (ch >= 'a' && ch <= 'z') ch = static_cast<std::uint8_t>(ch - 'a' + 'A');
      if (ch == 'Y') {
        error = 0;
        break;
      }
      if (ch == 'N') break;
    }
    return 0;
  }

  // A console read: the rest of the line is dropped, so each box waits for its own Enter.
  pc_.stdin_getchar();
  return 0;
}

}  // namespace korax::diag
