// The card's and the diskette's scenario keys, and the shipped scenario files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/fault_table.h"
#include "machine/machine.h"

namespace korax::machine {
namespace {

// Drives the scenario reader from JSON text and checks both what it accepts and how it refuses.
// The first tests hand strings to parse_scenario and compare the returned Scenario field by field,
// starting with the defaults that an empty object yields and going on to keys that are set. A
// table of bad inputs then requires a ScenarioError whose message names the offending key by its
// full path. The last two tests work on files found through KORAX_SCENARIOS_DIR: the README's
// fault table must match fault_keys(), and the scenario files must load. The tests share no state,
// so they can run in any order.
TEST(CardScenarioKeys, DefaultsAreTheHealthyCard) {
  const Scenario d = parse_scenario("{}");
  // An empty object still yields a card. This is an ASSERT because the lines below dereference
  // d.card, which must not happen when it is empty.
  ASSERT_TRUE(d.card);
  EXPECT_EQ(d.card->inputs, (std::array<InputCable, 3>{VideoSource::Ntsc, VideoSource::None, VideoSource::None}));
  EXPECT_EQ(d.card->dac_address, std::optional<std::uint8_t>(0x4C));
  EXPECT_EQ(d.card->chips, (std::array{true, true, true}));
  EXPECT_EQ(d.card->decoder_settle, 300 * kMilli);
  EXPECT_EQ(d.card->faults.logic, CardFaults::Logic::Good);
  // A fault that is not configured tests as false, so a single OR covers the group. A failure here
  // says that one of them is set, not which one.
  EXPECT_FALSE(d.card->faults.readback || d.card->faults.stuck_bit || d.card->faults.timing_stop ||
               d.card->faults.line_held || d.card->faults.stretch);
  EXPECT_FALSE(d.card->faults.no_interrupt);
  EXPECT_TRUE(d.disk.read_error.empty());
  EXPECT_TRUE(d.disk.absent.empty());
  EXPECT_EQ(d.card->audio_inputs[0].kind, AudioInput::Kind::Music);
  EXPECT_EQ(d.card->audio_inputs[1].kind, AudioInput::Kind::None);
  EXPECT_EQ(d.card->faults.audio.loop_gain, 1.0);
  EXPECT_EQ(d.card->faults.audio.loop_highpass_hz, 30.0);
  EXPECT_EQ(d.dos_free_kib, 384u);
}

TEST(CardScenarioKeys, TheAudioKeysAreRead) {
  // The values differ from the defaults checked above (63 against 384 KiB, gain 0.5 against 1.0,
  // 100 Hz against 30), so a key that was silently ignored would fail. The two audio inputs also
  // show both accepted forms in one array: an object for a tone and a bare string for music.
  const Scenario s = parse_scenario(R"({"dos_free_kib": 63,
    "card": {"audio_inputs": [{"tone": 440, "level_db": -12}, "music"],
             "faults": {"audio_output_dead": "left", "audio_channels_swapped": true,
                        "line_input_dead": 2, "digitizer_dead": true, "loopback_gain": 0.5,
                        "loopback_highpass_hz": 100, "loopback_weak_lowpass": true,
                        "loopback_noise_lsb": 12, "loopback_dc_offset_lsb": -60,
                        "loopback_dead": true}}})");
  EXPECT_EQ(s.dos_free_kib, 63u);
  const AudioInput& in = s.card->audio_inputs[0];
  EXPECT_EQ(in.kind, AudioInput::Kind::Tone);
  EXPECT_EQ(in.hz, 440);
  EXPECT_EQ(in.level_db, -12);
  EXPECT_EQ(s.card->audio_inputs[1].kind, AudioInput::Kind::Music);
  const AudioFaults& a = s.card->faults.audio;
  EXPECT_EQ(a.dead_output, AudioFaults::Side::Left);
  EXPECT_TRUE(a.swapped);
  EXPECT_EQ(a.dead_line_input, 2);
  EXPECT_TRUE(a.dead_digitizer);
  EXPECT_EQ(a.loop_gain, 0.5);
  EXPECT_EQ(a.loop_highpass_hz, 100);
  EXPECT_TRUE(a.loop_weak_lowpass);
  EXPECT_EQ(a.loop_noise_lsb, 12);
  EXPECT_EQ(a.loop_dc_lsb, -60);
  EXPECT_TRUE(a.loop_dead);
}

TEST(CardScenarioKeys, EveryKeyIsRead) {
  const Scenario s = parse_scenario(R"({
    "card": {"inputs": ["none", "pal", "unlockable"], "dac_address": 72, "chips": ["9051"],
             "decoder_settle": 0.5,
             "faults": {"logic": "never_confirms",
                        "readback_mismatch": {"first": 10, "count": 2, "xor": 4},
                        "fb_stuck_bit": {"bit": 11, "value": 1, "lines": [3, 4], "columns": [5, 6]},
                        "no_interrupt": true,
                        "timing_stops": {"bit": 1, "level": 1, "after_sampling_writes": 2},
                        "i2c_held_low": {"line": "scl", "seconds": 1.5},
                        "clock_stretch": {"chip": "8444", "polls": 150},
                        "decoder": "invalid_status"}},
    "disk": {"read_error": "KORAX.RAW", "absent": ["KORAX.PIC", "korax.dat"]}})");
  const CardScenario& c = *s.card;
  EXPECT_EQ(c.inputs, (std::array<InputCable, 3>{VideoSource::None, VideoSource::Pal, VideoSource::Unlockable}));
  // JSON has no hexadecimal numbers, so the address is written in decimal: 72 is 4 * 16 + 8, or
  // 0x48.
  EXPECT_EQ(c.dac_address, std::optional<std::uint8_t>(0x48));
  // The key lists the chips that are present, while the array has a fixed place for each chip. The
  // one name given, "9051", is first in the list but sets element 1, and the chips left out become
  // false.
  EXPECT_EQ(c.chips, (std::array{false, true, false}));
  // The key is in seconds and may be fractional: 0.5 becomes 500 * kMilli.
  EXPECT_EQ(c.decoder_settle, 500 * kMilli);
  const CardFaults& f = c.faults;
  EXPECT_EQ(f.logic, CardFaults::Logic::NeverConfirms);
  ASSERT_TRUE(f.readback);
  EXPECT_EQ(f.readback->first, 10u);
  EXPECT_EQ(f.readback->count, 2u);
  EXPECT_EQ(f.readback->xor_mask, 4);
  ASSERT_TRUE(f.stuck_bit);
  EXPECT_EQ(f.stuck_bit->bit, 11);
  EXPECT_EQ(f.stuck_bit->value, 1);
  // Lines and columns are given as [first, last] pairs. Checking the first of [3, 4] and the last
  // of [5, 6] catches a pair read in reverse, which would give 4 and 5.
  EXPECT_EQ(f.stuck_bit->first_line, 3);
  EXPECT_EQ(f.stuck_bit->last_column, 6);
  EXPECT_TRUE(f.no_interrupt);
  ASSERT_TRUE(f.timing_stop);
  EXPECT_EQ(f.timing_stop->bit, 1);
  EXPECT_EQ(f.timing_stop->after_sampling_writes, 2);
  ASSERT_TRUE(f.line_held);
  EXPECT_TRUE(f.line_held->scl);
  EXPECT_EQ(f.line_held->duration, 1500 * kMilli);
  ASSERT_TRUE(f.stretch);
  EXPECT_EQ(f.stretch->chip, Chip::Dac8444);
  EXPECT_EQ(f.stretch->polls, 150);
  EXPECT_EQ(f.decoder, CardFaults::Decoder::InvalidStatus);
  EXPECT_EQ(s.disk.read_error, "KORAX.RAW");
  EXPECT_EQ(s.disk.absent.size(), 2u);
  // An explicit null differs from leaving the key out: null gives an empty optional, while a
  // missing key gives the default 0x4C.
  EXPECT_FALSE(parse_scenario(R"({"card": {"dac_address": null}})").card->dac_address);

  // The monitor's faults.
  const CardFaults v = parse_scenario(R"({"card": {"faults": {
      "vga_channel_stuck": {"channel": "g", "level": 1}, "output_chroma_dead": true,
      "switch_black_pels": 2, "display_column_stuck": {"bit": 6, "value": 0},
      "pel_clock_320_ignored": true, "double_scan_broken": true, "two_colour_keying_broken": true,
      "lines_350_broken": true, "expansion_dead": true, "graphics_protect_dead": true,
      "sampling_dead": true, "black_level_offset": 20, "decoder_colour": "stuck_off",
      "input_protect": "no_processor_writes", "window_position_ignored": true,
      "pattern_ram_stuck_bit": {"bit": 9, "value": 1}}}})").card->faults;
  // v is a copy because the Scenario it comes from is a temporary that ends with that statement; a
  // reference to its faults would dangle.
  ASSERT_TRUE(v.vga_channel);
  // The channel is written as a letter but kept as a number: "g" becomes 1.
  EXPECT_EQ(v.vga_channel->channel, 1);
  EXPECT_EQ(v.vga_channel->level, 1);
  EXPECT_EQ(v.switch_black_pels, 2);
  ASSERT_TRUE(v.display_column_bit);
  EXPECT_EQ(v.display_column_bit->bit, 6);
  EXPECT_TRUE(v.output_chroma_dead && v.pel_clock_320_ignored && v.double_scan_broken &&
              v.two_colour_keying_broken && v.lines_350_broken && v.expansion_dead &&
              v.graphics_protect_dead && v.sampling_dead && v.window_position_ignored);
  EXPECT_EQ(v.black_level_offset, 20);
  EXPECT_EQ(v.decoder_colour, CardFaults::Colour::StuckOff);
  EXPECT_EQ(v.input_protect, CardFaults::InputProtect::NoProcessorWrites);
  ASSERT_TRUE(v.pattern_ram_bit);
  EXPECT_EQ(v.pattern_ram_bit->bit, 9);
  // Without "seconds" the line is held for kNever, not for zero time; the case above with 1.5
  // gives 1500 * kMilli.
  EXPECT_EQ(parse_scenario(R"({"card": {"faults": {"i2c_held_low": {"line": "sda"}}}})")
                .card->faults.line_held->duration,
            kNever);
}

TEST(CardScenarioKeys, BadValuesNameTheirKey) {
  const struct {
    const char* json;
    // Text that the message must contain, quotes included. The closing quote matters:
    // 'card.inputs' is not found in a message about 'card.inputs[1]', so a wrong number of entries
    // and a bad entry are told apart. A missing required key is reported under its own name, as an
    // unknown key is. Keep a new row to one defect, or the key that gets named depends on the
    // order of the checks.
    const char* key;
  } cases[] = {
      {R"({"card": {"inputs": ["ntsc", "none"]}})", "'card.inputs'"},
      {R"({"card": {"inputs": ["ntsc", "secam", "none"]}})", "'card.inputs[1]'"},
      {R"({"card": {"inputs": ["ntsc", "svhs", "pal"]}})", "'card.inputs[2]'"},  // V3: chrominance
      {R"({"card": {"inputs": ["ntsc", "none", "svhs"]}})", "'card.inputs[2]'"},
      {R"({"card": {"inputs": ["ntsc", {"standard": "none"}, "none"]}})",
       "'card.inputs[1].standard'"},
      {R"({"card": {"inputs": [{"picture": "a.png"}, "none", "none"]}})",
       "'card.inputs[0].standard'"},
      {R"({"card": {"inputs": [{"standard": "pal", "picture": "no-such.png"}, "none", "none"]}})",
       "'card.inputs[0].picture'"},
      {R"({"card": {"inputs": [{"standard": "pal", "colour": 1}, "none", "none"]}})",
       "'card.inputs[0].colour'"},
      {R"({"card": {"faults": {"vga_channel_stuck": {"channel": "x", "level": 0}}}})",
       "'card.faults.vga_channel_stuck.channel'"},
      {R"({"card": {"faults": {"switch_black_pels": 17}}})", "'card.faults.switch_black_pels'"},
      {R"({"card": {"faults": {"display_column_stuck": {"bit": 10, "value": 1}}}})",
       "'card.faults.display_column_stuck.bit'"},
      {R"({"card": {"faults": {"decoder_colour": "grey"}}})", "'card.faults.decoder_colour'"},
      {R"({"card": {"faults": {"input_protect": "off"}}})", "'card.faults.input_protect'"},
      {R"({"card": {"faults": {"pattern_ram_stuck_bit": {"bit": 3}}}})",
       "'card.faults.pattern_ram_stuck_bit.value'"},
      {R"({"card": {"faults": {"expansion_dead": "yes"}}})", "'card.faults.expansion_dead'"},
      {R"({"card": {"dac_address": 77}})", "'card.dac_address'"},
      {R"({"card": {"chips": ["6300", "7000"]}})", "'card.chips'"},
      {R"({"card": {"chips": "6300"}})", "'card.chips'"},
      {R"({"card": {"decoder_settle": -1}})", "'card.decoder_settle'"},
      {R"({"card": {"faults": {"logic": "broken"}}})", "'card.faults.logic'"},
      {R"({"card": {"faults": {"haunted": true}}})", "'card.faults.haunted'"},
      {R"({"card": {"faults": {"readback_mismatch": {"xor": 0}}}})",
       "'card.faults.readback_mismatch.xor'"},
      {R"({"card": {"faults": {"readback_mismatch": {"every": 2}}}})",
       "'card.faults.readback_mismatch.every'"},
      {R"({"card": {"faults": {"fb_stuck_bit": {"bit": 12, "value": 0}}}})",
       "'card.faults.fb_stuck_bit.bit'"},
      {R"({"card": {"faults": {"fb_stuck_bit": {"bit": 1}}}})", "'card.faults.fb_stuck_bit.value'"},
      {R"({"card": {"faults": {"fb_stuck_bit": {"bit": 1, "value": 1, "lines": [9, 3]}}}})",
       "'card.faults.fb_stuck_bit.lines'"},
      {R"({"card": {"faults": {"no_interrupt": 1}}})", "'card.faults.no_interrupt'"},
      {R"({"card": {"faults": {"timing_stops": {"bit": 0}}}})", "'card.faults.timing_stops.bit'"},
      {R"({"card": {"faults": {"i2c_held_low": {"line": "both"}}}})",
       "'card.faults.i2c_held_low.line'"},
      {R"({"card": {"faults": {"clock_stretch": {"chip": "9051"}}}})",
       "'card.faults.clock_stretch.polls'"},
      {R"({"card": {"faults": {"decoder": "sleepy"}}})", "'card.faults.decoder'"},
      {R"({"disk": {"read_error": "A:\\KORAX.RAW"}})", "'disk.read_error'"},
      {R"({"disk": {"absent": "KORAX.RAW"}})", "'disk.absent'"},
      {R"({"disk": {"missing": []}})", "'disk.missing'"},
      {R"({"dos_free_kib": 641})", "'dos_free_kib'"},
      {R"({"card": {"audio_inputs": ["music"]}})", "'card.audio_inputs'"},
      {R"({"card": {"audio_inputs": ["radio", "none"]}})", "'card.audio_inputs[0]'"},
      {R"({"card": {"audio_inputs": ["none", {"tone": 9000}]}})", "'card.audio_inputs[1].tone'"},
      {R"({"card": {"audio_inputs": [{"tone": 440, "level_db": 3}, "none"]}})",
       "'card.audio_inputs[0].level_db'"},
      {R"({"card": {"audio_inputs": [{"tone": 440, "wav": "a.wav"}, "none"]}})",
       "'card.audio_inputs[0].wav'"},
      {R"({"card": {"audio_inputs": [{"wav": "no-such-file.wav"}, "none"]}})",
       "'card.audio_inputs[0].wav' cannot be read"},
      {R"({"card": {"faults": {"audio_output_dead": "both"}}})", "'card.faults.audio_output_dead'"},
      {R"({"card": {"faults": {"line_input_dead": 3}}})", "'card.faults.line_input_dead'"},
      {R"({"card": {"faults": {"loopback_gain": 5}}})", "'card.faults.loopback_gain'"},
      {R"({"card": {"faults": {"loopback_highpass_hz": 0}}})", "'card.faults.loopback_highpass_hz'"},
      {R"({"card": {"faults": {"loopback_noise_lsb": -1}}})", "'card.faults.loopback_noise_lsb'"},
      {R"({"card": {"faults": {"loopback_dead": "yes"}}})", "'card.faults.loopback_dead'"},
  };
  for (const auto& c : cases) {
    // The try sits inside the loop so that one refused row leads on to the next. Only
    // ScenarioError is caught; another exception type would leave the loop, fail the test and skip
    // the remaining rows.
    try {
      parse_scenario(c.json);
      // Reached only when the bad input was accepted. ADD_FAILURE records it without stopping, so
      // the other rows still run.
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const ScenarioError& e) {
      // Searches for the key instead of comparing the whole message, which leaves the rest of the
      // wording free to change.
      EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos)
          << c.json << " -> " << e.what();
    }
  }
}

// The README's table of the card's faults is the fault table's rows, every key once, in order.
TEST(CardScenarioKeys, TheReadmeFaultTableIsTheTable) {
  // The README is looked up beside the scenarios folder. The macro must not end in a slash, since
  // parent_path() would then strip only the slash and stay inside the folder. If the file cannot
  // be opened, the loop reads nothing and rows stays empty.
  std::ifstream in(std::filesystem::path(KORAX_SCENARIOS_DIR).parent_path() / "README.md");
  std::vector<std::string> rows;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    // The introducing sentence switches collection on. Lines before the first row, such as a blank
    // line or the table's heading, are passed over because rows is still empty; after that, the
    // first line not starting with a bar ends the search, so later tables are not picked up.
    if (line.starts_with("The card's faults (`card.faults.")) inside = true;
    else if (inside && line.starts_with("| `")) rows.push_back(line);
    else if (inside && !rows.empty() && !line.starts_with("|")) break;
  }
  std::vector<std::string> expected;
  for (const FaultKey& key : fault_keys()) expected.push_back(readme_row(key));
  // Whole lines are compared in order, so a changed, added or moved fault key needs the same edit
  // in the README, down to the spacing readme_row produces.
  EXPECT_EQ(rows, expected);
}

// Those in the folders too: the catalogue, its strengths, the open ones CTest does not run, the
// benches.
TEST(CardScenarioKeys, EveryShippedScenarioLoads) {
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(KORAX_SCENARIOS_DIR)) {
    // The comparison is case-sensitive, so a file ending in ".JSON" would be skipped and not
    // counted.
    if (entry.path().extension() != ".json") continue;
    ++files;
    EXPECT_NO_THROW(load_scenario(entry.path())) << entry.path();
  }
  // Without this check, a folder with no matching files would pass, as the loop would have tested
  // nothing. At least 11 files are needed.
  EXPECT_GT(files, 10);
}

}  // namespace
}  // namespace korax::machine
