#pragma once
// The final state of a run as JSON: what a test or a script looks at after the machine stopped.
//
//   {"video_mode": 2, "border": 0, "cursor": [row, col],
//    "screen": [25 strings of 80 characters, code page 437 as UTF-8],
//    "attrs": [25 strings of 160 hex digits, two per cell],
//    "stdout": "everything written to standard output", "bells": n,
//    "virtual_seconds": x, "ports": {"0x0332": 2, ...},
//    "pixels": {"width": 640, "height": 480, "hash": "16 hex digits"} or null in a text mode,
//    "monitor": {"width": 720, "height": 400, "hash": "16 hex digits"},
//    "dos_blocks_allocated": n,
//    "log": [{"device": "card", "what": "…", "count": n, "first_seconds": x}, ...]}
//
// "pixels" hashes the graphics mode's colour numbers; "monitor" the composed RGB picture (the
// VGA's, with the card's video keyed in), FNV-1a over its bytes, row by row.
//
// "log" is the machine's log (machine/machine_log.h): each distinct entry once, with its count,
// as host/machine_log_output.h writes it for korax-boot's dump too.
//
// In a 40-column text mode the screen's rows are 40 characters (and 80 hex digits) long.

#include <nlohmann/json.hpp>

#include "machine/machine.h"

namespace korax::host {

nlohmann::json final_state(machine::Machine& machine);

// Bytes the program wrote as code page 437 text, as UTF-8: control characters (CR, LF, BEL …)
// stay as they are, the upper half becomes its Unicode characters.
std::string cp437_text_to_utf8(std::string_view bytes);

}  // namespace korax::host
