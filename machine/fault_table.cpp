/*
 * Reads the scenario's card faults from JSON into a CardFaults and supplies the same list as
 * documentation. One static table drives both: a row holds a key, text for its accepted values,
 * text for its effect, and a reader that checks the JSON value and stores the result. Simple
 * shapes get their reader from small factories that take a lambda selecting the field;
 * object-shaped values mostly have a function of their own. Reading first rejects unknown keys,
 * then runs the reader of each row whose key is present, so a new fault needs a row here and no
 * change to the reading loop.
 */
#include "machine/fault_table.h"

#include <tuple>
#include <vector>

#include "machine/scenario_json.h"

namespace korax::machine {

namespace {

using nlohmann::json;
using namespace scenario_json;
using Read = std::function<void(const json&, const std::string&, CardFaults&)>;

// Readers of the common shapes, each given the field it sets.
template <typename Field>
Read boolean(Field field) {
  // The selector is captured by value because the reader lives on in the table after this call. It
  // must return a reference, hence the "auto&" in the rows' lambdas: the assignment has to reach
  // the CardFaults itself and not a copy.
  return [field](const json& v, const std::string& k, CardFaults& f) { field(f) = flag(v, k); };
}
template <typename Field>
Read integer(Field field, int lo, int hi) {
  // The bounds stand twice in a row, here as arguments and again in the text for the reader, as
  // with 1, 2 and "1 or 2" for line_input_dead. Nothing compares the two, so change them together.
  return [=](const json& v, const std::string& k, CardFaults& f) { field(f) = integer_in(v, k, lo, hi); };
}
template <typename Field>
Read number(Field field, double lo, double hi) {
  // Only Field is deduced, so a row may give whole numbers as bounds (0, 4) and they become
  // doubles.
  return [=](const json& v, const std::string& k, CardFaults& f) { field(f) = number_in(v, k, lo, hi); };
}
// One of the words, stored as the enumerator of its place in the list.
template <typename Field>
Read word(Field field, std::initializer_list<const char*> words) {
  // The words are copied into a vector because an initializer_list's array does not outlive the
  // call that made it. Keeping bare pointers is enough, since the rows pass string literals.
  return [field, list = std::vector<const char*>(words)](const json& v, const std::string& k,
                                                          CardFaults& f) {
    // Bound to a reference so that the enumeration's type can be taken from the field; one factory
    // thus serves logic, decoder, decoder_colour and input_protect.
    auto& out = field(f);
    // The place in the list becomes the enumerator's value: "corrupt" is second in its row, so it
    // stores 1. The words must therefore stay in the enumeration's order, which the cast keeps the
    // compiler from checking.
    out = static_cast<std::remove_reference_t<decltype(out)>>(word_in(v, k, list));
  };
}
// {"bit": b, "value": v}, b from 0 to max_bit.
template <typename Field>
Read address_bit(Field field, int max_bit) {
  return [=](const json& v, const std::string& k, CardFaults& f) {
    // The list names the members the object may have; which of them must be there is settled
    // separately below.
    const json& b = object_in(v, k, {"bit", "value"});
    // Both members are demanded before they are indexed: operator[] on a const json object has no
    // defined result for a missing key.
    required(b, "bit", k);
    required(b, "value", k);
    // The path grows with the nesting, so a bit is checked under a name such as
    // card.faults.display_column_stuck.bit.
    field(f) = CardFaults::AddressBit{integer_in(b["bit"], k + ".bit", 0, max_bit),
                                      integer_in(b["value"], k + ".value", 0, 1)};
  };
}

// Members left out keep the initial values of Readback, so an empty object still sets the fault,
// with its defaults.
void read_readback(const json& v, const std::string& k, CardFaults& f) {
  const json& r = object_in(v, k, {"first", "count", "xor"});
  CardFaults::Readback rb;
  // Image positions run from 0 to 64950, which makes 64951 of them: the greatest count, taken from
  // first 0, ends exactly at the last position.
  if (r.contains("first")) rb.first = integer_in(r["first"], k + ".first", 0, 64950);
  if (r.contains("count")) rb.count = integer_in(r["count"], k + ".count", 1, 64951);
  // Zero is refused because XOR with 0 changes nothing and the fault would have no effect. The
  // upper bound of 255 keeps the cast to eight bits from losing anything.
  if (r.contains("xor")) rb.xor_mask = static_cast<std::uint8_t>(integer_in(r["xor"], k + ".xor", 1, 255));
  f.readback = rb;
}

void read_stuck_bit(const json& v, const std::string& k, CardFaults& f) {
  const json& b = object_in(v, k, {"bit", "value", "lines", "columns"});
  required(b, "bit", k);
  required(b, "value", k);
  CardFaults::StuckBit sb;
  // Bits 0 to 11 are the twelve data lines of the pel word (the DATA field of fbdata).
  sb.bit = integer_in(b["bit"], k + ".bit", 0, 11);
  sb.value = integer_in(b["value"], k + ".value", 0, 1);
  // The limits match the 9-bit line and 10-bit column fields of the processor's address registers.
  // A range left out keeps StuckBit's own initial limits.
  if (b.contains("lines")) std::tie(sb.first_line, sb.last_line) = range_in(b["lines"], k + ".lines", 0, 511);
  if (b.contains("columns"))
    std::tie(sb.first_column, sb.last_column) = range_in(b["columns"], k + ".columns", 0, 1023);
  f.stuck_bit = sb;
}

void read_timing_stop(const json& v, const std::string& k, CardFaults& f) {
  const json& t = object_in(v, k, {"bit", "level", "after_sampling_writes"});
  CardFaults::TimingStop ts;
  // The number is the bit's place in reg_status, 1 for the field toggle and 2 for the frame
  // toggle; StoppedTimingBit compares it directly with the bit it is asked about.
  ts.bit = integer_in(required(t, "bit", k), k + ".bit", 1, 2);
  if (t.contains("level")) ts.level = integer_in(t["level"], k + ".level", 0, 1);
  // Zero is a case of its own: StoppedTimingBit then holds the level from the start. From 1 on,
  // the number is matched against its count of sampling writes, so 3 acts at the third.
  if (t.contains("after_sampling_writes"))
    ts.after_sampling_writes = integer_in(t["after_sampling_writes"], k + ".after_sampling_writes", 0, 1000000);
  f.timing_stop = ts;
}

void read_line_held(const json& v, const std::string& k, CardFaults& f) {
  const json& h = object_in(v, k, {"line", "seconds"});
  CardFaults::LineHeld lh;
  // The word's place in the list decides: "sda" is 0 and gives false, "scl" is 1 and gives true.
  // Swapping the words would hold the other line.
  lh.scl = word_in(required(h, "line", k), k + ".line", {"sda", "scl"}) == 1;
  // The longest hold that can be given is one day, 86400 seconds; without the member, the duration
  // stays as LineHeld initialises it.
  if (h.contains("seconds")) lh.duration = seconds_in(h["seconds"], k + ".seconds", 86400);
  f.line_held = lh;
}

void read_stretch(const json& v, const std::string& k, CardFaults& f) {
  const json& c = object_in(v, k, {"chip", "polls"});
  required(c, "chip", k);
  required(c, "polls", k);
  // Both members are required, so the struct is built in one go. Braces evaluate from left to
  // right, so a bad chip is met before a bad number of polls.
  f.stretch = CardFaults::Stretch{chip_named(c["chip"], k + ".chip"),
                                  integer_in(c["polls"], k + ".polls", 1, 1000000)};
}

void read_vga_channel(const json& v, const std::string& k, CardFaults& f) {
  const json& c = object_in(v, k, {"channel", "level"});
  required(c, "channel", k);
  required(c, "level", k);
  // The channel is stored as a place in the list: r is 0, g is 1, b is 2.
  f.vga_channel = CardFaults::VgaChannel{word_in(c["channel"], k + ".channel", {"r", "g", "b"}),
                                         integer_in(c["level"], k + ".level", 0, 1)};
}

void read_dead_output(const json& v, const std::string& k, CardFaults& f) {
  // The sides are spelled out here, so unlike the word factory this does not depend on the order
  // of Side's enumerators.
  f.audio.dead_output =
      word_in(v, k, {"left", "right"}) == 0 ? AudioFaults::Side::Left : AudioFaults::Side::Right;
}

const std::vector<FaultKey>& table() {
  // Built once, at the first call, and kept until the program ends, which is what lets references
  // and spans to it be handed out. The order of the rows is also the order in which faults are
  // read.
  static const std::vector<FaultKey> rows = {
      {"logic",
       R"(`"good"`, `"corrupt"` (a configuration cell loses its bit: every load fails its check), `"never_confirms"` (the image checks but the logic never starts))",
       "the done bits never read 1; the registers float",
       word([](CardFaults& f) -> auto& { return f.logic; }, {"good", "corrupt", "never_confirms"})},
      {"readback_mismatch",
       R"(`{"first": n, "count": k, "xor": m}` (first 0, count 1, xor 1 by default))",
       "reads of POS 3 while image bytes n … n + k − 1 are presented return the written value XOR m "
       "(with bit 0 in m the diagnostics' loader clocks in the wrong bit)",
       read_readback},
      {"fb_stuck_bit",
       R"(`{"bit": 0–11, "value": 0 or 1, "lines": [a, b], "columns": [c, d]}` (whole buffer by default))",
       "that data bit holds the value in every word of the range", read_stuck_bit},
      {"no_interrupt", "`true`", "the card never sets its interrupt request",
       boolean([](CardFaults& f) -> auto& { return f.no_interrupt; })},
      {"timing_stops",
       R"(`{"bit": 1 or 2, "level": 0 or 1, "after_sampling_writes": k}` (level 0, k 0 by default))",
       "the timing bit of `reg_status` holds `level`: from the start (k = 0), or after the first "
       "rising edge that follows the k-th write of `reg_status` with bit 0 set",
       read_timing_stop},
      {"i2c_held_low", R"(`{"line": "sda" or "scl", "seconds": s}` (for ever without `seconds`))",
       "the line is held low from power-on for s seconds", read_line_held},
      {"clock_stretch", R"(`{"chip": "6300", "9051" or "8444", "polls": n}`)",
       "the chip holds SCL low at the first clock of every byte after its address until the clock "
       "has been read n times (or 10 ms have passed)",
       read_stretch},
      {"decoder", R"(`"good"`, `"never_settles"`, `"invalid_status"`)",
       "the 9051's settling bit (0x40) never clears, or its status byte always has 0x08 set",
       word([](CardFaults& f) -> auto& { return f.decoder; }, {"good", "never_settles", "invalid_status"})},
      {"audio_output_dead", R"(`"left"` or `"right"`)", "that speaker channel gives nothing",
       read_dead_output},
      {"audio_channels_swapped", "`true`", "the two speaker channels are swapped",
       boolean([](CardFaults& f) -> auto& { return f.audio.swapped; })},
      {"line_input_dead", "1 or 2", "that line input carries nothing",
       integer([](CardFaults& f) -> auto& { return f.audio.dead_line_input; }, 1, 2)},
      {"digitizer_dead", "`true`", "every recorded sample reads mid-scale (128)",
       boolean([](CardFaults& f) -> auto& { return f.audio.dead_digitizer; })},
      {"loopback_gain", "0 to 4", "the loop-back's level, times this",
       number([](CardFaults& f) -> auto& { return f.audio.loop_gain; }, 0, 4)},
      {"loopback_highpass_hz", "1 to 1000", "the loop-back high-pass's corner (healthy: 30)",
       number([](CardFaults& f) -> auto& { return f.audio.loop_highpass_hz; }, 1, 1000)},
      {"loopback_weak_lowpass", "`true`",
       "the loop-back low-pass's taps are [0.02, 0.96, 0.02] instead of [0.0757, 0.8946, 0.0757]",
       boolean([](CardFaults& f) -> auto& { return f.audio.loop_weak_lowpass; })},
      {"loopback_noise_lsb", "0 to 2048",
       "the loop-back noise's peak, uniform, in LSBs (healthy: 0.35)",
       number([](CardFaults& f) -> auto& { return f.audio.loop_noise_lsb; }, 0, 2048)},
      {"loopback_dc_offset_lsb", "−2048 to 2048", "an offset on every looped value",
       number([](CardFaults& f) -> auto& { return f.audio.loop_dc_lsb; }, -2048, 2048)},
      {"loopback_dead", "`true`", "the looped slots receive the source value unchanged",
       boolean([](CardFaults& f) -> auto& { return f.audio.loop_dead; })},
      {"vga_channel_stuck", R"(`{"channel": "r", "g" or "b", "level": 0 or 1}`)",
       "that channel of the VGA's pass-through held off or full on the monitor", read_vga_channel},
      {"output_chroma_dead", "`true`",
       "the output's colour-difference path gives grey: video shows in black and white",
       boolean([](CardFaults& f) -> auto& { return f.output_chroma_dead; })},
      {"switch_black_pels", "0 to 16",
       "that many black dots on the video's side of every switch between the VGA and the video "
       "(the video's first dots after a switch to it, its last before a switch back; the VGA's own "
       "picture, its text included, stays whole; one passes for a good card, two or more is what "
       "test 4 looks for)",
       integer([](CardFaults& f) -> auto& { return f.switch_black_pels; }, 0, 16)},
      {"display_column_stuck", R"(`{"bit": 0–9, "value": 0 or 1}`)",
       "that bit of the display's column address holds: bands and bars land in the wrong columns",
       address_bit([](CardFaults& f) -> auto& { return f.display_column_bit; }, 9)},
      {"pel_clock_320_ignored", "`true`",
       "`reg_tvmode` bit 3 has no effect: in the 320-pixel modes the video comes out at half "
       "width and repeats",
       boolean([](CardFaults& f) -> auto& { return f.pel_clock_320_ignored; })},
      {"double_scan_broken", "`true`", "the 200-line modes show the video half high",
       boolean([](CardFaults& f) -> auto& { return f.double_scan_broken; })},
      {"two_colour_keying_broken", "`true`",
       "no keying in the 2-colour modes (06h, 11h): the VGA alone",
       boolean([](CardFaults& f) -> auto& { return f.two_colour_keying_broken; })},
      {"lines_350_broken", "`true`", "the 350-line modes show the video half high",
       boolean([](CardFaults& f) -> auto& { return f.lines_350_broken; })},
      {"expansion_dead", "`true`", "`reg_ldxpndx`/`reg_ldxpndy` have no effect",
       boolean([](CardFaults& f) -> auto& { return f.expansion_dead; })},
      {"graphics_protect_dead", "`true`",
       "bit 0 of a pel is ignored: video shows even where the pel asks for the VGA",
       boolean([](CardFaults& f) -> auto& { return f.graphics_protect_dead; })},
      {"sampling_dead", "`true`", "sampling writes nothing: the buffer keeps what the processor wrote",
       boolean([](CardFaults& f) -> auto& { return f.sampling_dead; })},
      {"black_level_offset", "0 to 255", "added to every sampled luminance",
       integer([](CardFaults& f) -> auto& { return f.black_level_offset; }, 0, 255)},
      {"decoder_colour", R"(`"good"`, `"stuck_on"`, `"stuck_off"`)",
       "the 9051's colour switch (sub-address 08, bit 4) held",
       word([](CardFaults& f) -> auto& { return f.decoder_colour; }, {"good", "stuck_on", "stuck_off"})},
      {"input_protect",
       R"(`"good"`, `"dead"` (no pel is ever protected), `"no_processor_writes"` (the processor's writes never set the mark))",
       "the frame buffer's input protection",
       word([](CardFaults& f) -> auto& { return f.input_protect; }, {"good", "dead", "no_processor_writes"})},
      {"window_position_ignored", "`true`",
       "sampling always starts at the buffer's corner, whatever `reg_sxa`/`reg_sya` say",
       boolean([](CardFaults& f) -> auto& { return f.window_position_ignored; })},
      {"pattern_ram_stuck_bit", R"(`{"bit": 0–15, "value": 0 or 1}`)",
       "that bit of every pattern RAM word holds: the decimation keeps the wrong lines and columns",
       address_bit([](CardFaults& f) -> auto& { return f.pattern_ram_bit; }, 15)},
  };
  return rows;
}

}  // namespace

// The span views the static table and copies nothing, so it stays valid after the call.
std::span<const FaultKey> fault_keys() { return table(); }

std::string readme_row(const FaultKey& key) {
  // The key gets its code quotes here, while the other two texts bring their own and go in as they
  // are. A vertical bar in either would start another column.
  return "| `" + std::string(key.key) + "` | " + std::string(key.values) + " | " +
         std::string(key.effect) + " |";
}

CardFaults read_card_faults(const json& faults) {
  const std::string prefix = "card.faults.";
  // Anything but an object is refused, null included; an empty object passes and yields the
  // default faults.
  if (!faults.is_object()) fail("card.faults", "must be an object");
  // All keys are checked before any value is read, so a misspelt key is reported even when another
  // fault's value is bad too.
  for (const auto& [k, v] : faults.items()) {
    bool known = false;
    for (const FaultKey& row : table()) known = known || k == row.key;
    // The key is the user's own text, so it goes through excerpt. The prefix takes 12 of the 40
    // characters, which leaves 28 for a plain key before it is cut.
    if (!known) throw ScenarioError("scenario: unknown key '" + excerpt(prefix + k) + "'");
  }
  // Faults that are not named keep their defaults. Readers fill this local object, so an exception
  // on a bad value leaves the caller with no half-read result.
  CardFaults out;
  // Goes by the table's order, not the scenario's: of two bad values, the one whose row comes
  // first is reported.
  for (const FaultKey& row : table()) {
    const std::string name(row.key);
    // The presence test must come first, as indexing a const object with an absent key is
    // undefined.
    if (faults.contains(name)) row.read(faults[name], prefix + name, out);
  }
  return out;
}

}  // namespace korax::machine
