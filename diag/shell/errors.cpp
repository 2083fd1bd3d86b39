// The error box: every failure the operator is told of. A red single-line box over whatever is
// on the screen, with the error code to look up in the manual, one message line and the manual
// reference; it marks the run as failed and waits for the operator.

#include <cstdint>
#include <string>
#include <string_view>

#include "diag/korax.h"
#include "diag/shell/screen.h"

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

using screen::kWarning;
using screen::errbox::kBox;
using screen::errbox::kCodeCol;
using screen::errbox::kCodeRow;

const ErrorEntry& lookup(std::int16_t numb) {
  for (const ErrorEntry& e : kErrorTable)
    if (e.numb == numb) return e;
  return kUnknownError;
}

}  // namespace

std::int16_t Korax::disp_err(std::int16_t numb) {
  if (error == 0) error = 1;  // a value set by the caller stays

  std::int16_t r = kBox.top;
  const std::int16_t c = kBox.col;
  printext(kBox.top_edge(), kWarning, r++, c);
  printext(kBox.row("              ERROR #"), kWarning, r++, c);
  printext(kBox.row(""), kWarning, r++, c);

  const ErrorEntry& entry = lookup(numb);
  if (entry.code != nullptr) printext(entry.code, kWarning, kCodeRow, kCodeCol);
  printext(kBox.row(std::string(entry.indent, ' ') + entry.message), kWarning, r++, c);

  printext(kBox.row(""), kWarning, r++, c);
  printext(kBox.row(" Refer to: Diagnostic Error messages"), kWarning, r++, c);
  printext(kBox.row(" in Testing the Adapter  Section  of"), kWarning, r++, c);
  printext(kBox.row(" the Quorvane Video Adapter Install-"), kWarning, r++, c);
  printext(kBox.row(" ation   and   Technical   Reference"), kWarning, r++, c);
  printext(kBox.row(" Manual."), kWarning, r++, c);
  printext(kBox.row(""), kWarning, r++, c);
  const std::int16_t prompt_row = r;
  printext(kBox.row("      Press Enter to Continue."), kWarning, r++, c);
  printext(kBox.bottom_edge(), kWarning, r++, c);

  if (morv != 0 && numb < 10) {
    // Factory mode, bring-up errors: the technician may carry on as if the step had worked.
    printext(kBox.row("          Continue? (Y/N)."), kWarning, prompt_row, c);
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
