// Scenario files: which card the machine has, where, with which inputs, chips and faults, on
// which DOS, and what is wrong with the diskette. Every key is checked; an unknown key or a bad
// value stops the run with a message naming the key. The keys are listed in README.md.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "machine/card/pel_colour.h"
#include "machine/excerpt.h"
#include "machine/host_file.h"
#include "machine/machine.h"
#include "machine/png_file.h"
#include "machine/sources/video_inputs.h"

namespace korax::machine {

namespace {

using nlohmann::json;

constexpr int kDeepest = 16;  // levels of nesting a scenario file may use

[[noreturn]] void fail(const std::string& key, const std::string& what) {
  throw ScenarioError("scenario: '" + key + "' " + what);
}

int integer_in(const json& value, const std::string& key, int lo, int hi) {
  if (!value.is_number_integer()) fail(key, "must be an integer from " + std::to_string(lo) +
                                               " to " + std::to_string(hi));
  const auto v = value.get<long long>();
  if (v < lo || v > hi) {
    fail(key, "must be an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
  }
  return static_cast<int>(v);
}

// "HH:MM:SS.hh" (or "HH:MM:SS") to hundredths of a second since midnight: two digits each,
// nothing else (no blanks, no signs).
std::uint32_t time_of_day(const json& value, const std::string& key) {
  const char* const what = "must be a time of day \"HH:MM:SS.hh\" before 24:00:00.00";
  if (!value.is_string()) fail(key, what);
  const std::string s = value.get<std::string>();
  if (!(s.size() == 8 || (s.size() == 11 && s[8] == '.')) || s[2] != ':' || s[5] != ':')
    fail(key, what);
  const auto field = [&](std::size_t at) {
    const char hi = s[at], lo = s[at + 1];
    if (hi < '0' || hi > '9' || lo < '0' || lo > '9') fail(key, what);
    return static_cast<std::uint32_t>((hi - '0') * 10 + (lo - '0'));
  };
  const std::uint32_t h = field(0), m = field(3), sec = field(6), hun = s.size() == 11 ? field(9) : 0;
  if (h > 23 || m > 59 || sec > 59) fail(key, what);
  return h * 360000 + m * 6000 + sec * 100 + hun;
}

void no_other_keys(const json& object, const std::string& prefix,
                   std::initializer_list<const char*> known) {
  for (const auto& [k, v] : object.items()) {
    bool ok = false;
    for (const char* name : known) ok = ok || k == name;
    if (!ok) throw ScenarioError("scenario: unknown key '" + excerpt(prefix + k) + "'");
  }
}

// A number of seconds (integer or fraction, 0 to `max_s`) as virtual nanoseconds.
Nanos seconds_in(const json& value, const std::string& key, double max_s) {
  const std::string what = "must be a number of seconds from 0 to " + std::to_string(int(max_s));
  if (!value.is_number()) fail(key, what);
  const double v = value.get<double>();
  if (!(v >= 0 && v <= max_s)) fail(key, what);
  return static_cast<Nanos>(v * kSecond + 0.5);
}

double number_in(const json& value, const std::string& key, double lo, double hi) {
  char what[96];
  std::snprintf(what, sizeof what, "must be a number from %g to %g", lo, hi);
  if (!value.is_number()) fail(key, what);
  const double v = value.get<double>();
  if (!(v >= lo && v <= hi)) fail(key, what);
  return v;
}

bool flag(const json& value, const std::string& key) {
  if (!value.is_boolean()) fail(key, "must be true or false");
  return value.get<bool>();
}

// One of the listed words; its index.
int word_in(const json& value, const std::string& key, std::initializer_list<const char*> words) {
  std::string list;
  for (const char* w : words) list += std::string(list.empty() ? "" : ", ") + '"' + w + '"';
  if (!value.is_string()) fail(key, "must be one of " + list);
  int i = 0;
  for (const char* w : words) {
    if (value.get<std::string>() == w) return i;
    ++i;
  }
  fail(key, "must be one of " + list);
}

// [first, last] within lo…hi.
std::pair<int, int> range_in(const json& value, const std::string& key, int lo, int hi) {
  const std::string what =
      "must be [first, last] with " + std::to_string(lo) + " <= first <= last <= " +
      std::to_string(hi);
  if (!value.is_array() || value.size() != 2) fail(key, what);
  const int first = integer_in(value[0], key, lo, hi);
  const int last = integer_in(value[1], key, lo, hi);
  if (first > last) fail(key, what);
  return {first, last};
}

const json& object_at(const json& parent, const char* name, const std::string& key,
                      std::initializer_list<const char*> known) {
  const json& v = parent[name];
  if (!v.is_object()) fail(key, "must be an object");
  no_other_keys(v, key + ".", known);
  return v;
}

Chip chip_named(const json& value, const std::string& key) {
  return static_cast<Chip>(word_in(value, key, {"6300", "9051", "8444"}));
}

// {"bit": b, "value": v} with b from 0 to max_bit.
CardFaults::AddressBit address_bit(const json& parent, const char* name, const std::string& key,
                                   int max_bit) {
  const json& b = object_at(parent, name, key, {"bit", "value"});
  if (!b.contains("bit")) fail(key + ".bit", "is required");
  if (!b.contains("value")) fail(key + ".value", "is required");
  return {integer_in(b["bit"], key + ".bit", 0, max_bit),
          integer_in(b["value"], key + ".value", 0, 1)};
}

// The faults that show on the monitor: what the card outputs, and what it samples.
void parse_video_faults(const json& f, const std::string& p, CardFaults& faults) {
  if (f.contains("vga_channel_stuck")) {
    const std::string k = p + "vga_channel_stuck";
    const json& c = object_at(f, "vga_channel_stuck", k, {"channel", "level"});
    if (!c.contains("channel")) fail(k + ".channel", "is required");
    if (!c.contains("level")) fail(k + ".level", "is required");
    faults.vga_channel = CardFaults::VgaChannel{word_in(c["channel"], k + ".channel", {"r", "g", "b"}),
                                                integer_in(c["level"], k + ".level", 0, 1)};
  }
  const auto flag_at = [&](const char* name, bool& out) {
    if (f.contains(name)) out = flag(f[name], p + name);
  };
  flag_at("output_chroma_dead", faults.output_chroma_dead);
  flag_at("pel_clock_320_ignored", faults.pel_clock_320_ignored);
  flag_at("double_scan_broken", faults.double_scan_broken);
  flag_at("two_colour_keying_broken", faults.two_colour_keying_broken);
  flag_at("lines_350_broken", faults.lines_350_broken);
  flag_at("expansion_dead", faults.expansion_dead);
  flag_at("graphics_protect_dead", faults.graphics_protect_dead);
  flag_at("sampling_dead", faults.sampling_dead);
  flag_at("window_position_ignored", faults.window_position_ignored);
  if (f.contains("switch_black_pels")) {
    faults.switch_black_pels = integer_in(f["switch_black_pels"], p + "switch_black_pels", 0, 16);
  }
  if (f.contains("display_column_stuck")) {
    faults.display_column_bit = address_bit(f, "display_column_stuck", p + "display_column_stuck", 9);
  }
  if (f.contains("black_level_offset")) {
    faults.black_level_offset = integer_in(f["black_level_offset"], p + "black_level_offset", 0, 255);
  }
  if (f.contains("decoder_colour")) {
    faults.decoder_colour = static_cast<CardFaults::Colour>(
        word_in(f["decoder_colour"], p + "decoder_colour", {"good", "stuck_on", "stuck_off"}));
  }
  if (f.contains("input_protect")) {
    faults.input_protect = static_cast<CardFaults::InputProtect>(word_in(
        f["input_protect"], p + "input_protect", {"good", "dead", "no_processor_writes"}));
  }
  if (f.contains("pattern_ram_stuck_bit")) {
    faults.pattern_ram_bit = address_bit(f, "pattern_ram_stuck_bit", p + "pattern_ram_stuck_bit", 15);
  }
}

CardFaults parse_faults(const json& f) {
  const std::string p = "card.faults.";
  no_other_keys(f, p,
                {"logic", "readback_mismatch", "fb_stuck_bit", "no_interrupt", "timing_stops",
                 "i2c_held_low", "clock_stretch", "decoder", "vga_channel_stuck",
                 "output_chroma_dead", "switch_black_pels", "display_column_stuck",
                 "pel_clock_320_ignored", "double_scan_broken", "two_colour_keying_broken",
                 "lines_350_broken", "expansion_dead", "graphics_protect_dead", "sampling_dead",
                 "black_level_offset", "decoder_colour", "input_protect",
                 "window_position_ignored", "pattern_ram_stuck_bit", "audio_output_dead",
                 "audio_channels_swapped", "line_input_dead", "digitizer_dead", "loopback_gain",
                 "loopback_highpass_hz", "loopback_weak_lowpass", "loopback_noise_lsb",
                 "loopback_dc_offset_lsb", "loopback_dead"});
  CardFaults faults;
  parse_video_faults(f, p, faults);
  if (f.contains("logic")) {
    faults.logic = static_cast<CardFaults::Logic>(
        word_in(f["logic"], p + "logic", {"good", "corrupt", "never_confirms"}));
  }
  if (f.contains("readback_mismatch")) {
    const std::string k = p + "readback_mismatch";
    const json& r = object_at(f, "readback_mismatch", k, {"first", "count", "xor"});
    CardFaults::Readback rb;
    if (r.contains("first")) rb.first = integer_in(r["first"], k + ".first", 0, 64950);
    if (r.contains("count")) rb.count = integer_in(r["count"], k + ".count", 1, 64951);
    if (r.contains("xor")) rb.xor_mask = static_cast<std::uint8_t>(integer_in(r["xor"], k + ".xor", 1, 255));
    faults.readback = rb;
  }
  if (f.contains("fb_stuck_bit")) {
    const std::string k = p + "fb_stuck_bit";
    const json& b = object_at(f, "fb_stuck_bit", k, {"bit", "value", "lines", "columns"});
    if (!b.contains("bit")) fail(k + ".bit", "is required");
    if (!b.contains("value")) fail(k + ".value", "is required");
    CardFaults::StuckBit sb;
    sb.bit = integer_in(b["bit"], k + ".bit", 0, 11);
    sb.value = integer_in(b["value"], k + ".value", 0, 1);
    if (b.contains("lines")) std::tie(sb.first_line, sb.last_line) = range_in(b["lines"], k + ".lines", 0, 511);
    if (b.contains("columns")) {
      std::tie(sb.first_column, sb.last_column) = range_in(b["columns"], k + ".columns", 0, 1023);
    }
    faults.stuck_bit = sb;
  }
  if (f.contains("no_interrupt")) faults.no_interrupt = flag(f["no_interrupt"], p + "no_interrupt");
  if (f.contains("timing_stops")) {
    const std::string k = p + "timing_stops";
    const json& t = object_at(f, "timing_stops", k, {"bit", "level", "after_sampling_writes"});
    if (!t.contains("bit")) fail(k + ".bit", "is required");
    CardFaults::TimingStop ts;
    ts.bit = integer_in(t["bit"], k + ".bit", 1, 2);
    if (t.contains("level")) ts.level = integer_in(t["level"], k + ".level", 0, 1);
    if (t.contains("after_sampling_writes")) {
      ts.after_sampling_writes =
          integer_in(t["after_sampling_writes"], k + ".after_sampling_writes", 0, 1000000);
    }
    faults.timing_stop = ts;
  }
  if (f.contains("i2c_held_low")) {
    const std::string k = p + "i2c_held_low";
    const json& h = object_at(f, "i2c_held_low", k, {"line", "seconds"});
    if (!h.contains("line")) fail(k + ".line", "is required");
    CardFaults::LineHeld lh;
    lh.scl = word_in(h["line"], k + ".line", {"sda", "scl"}) == 1;
    if (h.contains("seconds")) lh.duration = seconds_in(h["seconds"], k + ".seconds", 86400);
    faults.line_held = lh;
  }
  if (f.contains("clock_stretch")) {
    const std::string k = p + "clock_stretch";
    const json& c = object_at(f, "clock_stretch", k, {"chip", "polls"});
    if (!c.contains("chip")) fail(k + ".chip", "is required");
    if (!c.contains("polls")) fail(k + ".polls", "is required");
    faults.stretch = CardFaults::Stretch{chip_named(c["chip"], k + ".chip"),
                                         integer_in(c["polls"], k + ".polls", 1, 1000000)};
  }
  if (f.contains("decoder")) {
    faults.decoder = static_cast<CardFaults::Decoder>(
        word_in(f["decoder"], p + "decoder", {"good", "never_settles", "invalid_status"}));
  }
  AudioFaults& a = faults.audio;
  if (f.contains("audio_output_dead")) {
    a.dead_output = word_in(f["audio_output_dead"], p + "audio_output_dead", {"left", "right"}) == 0
                        ? AudioFaults::Side::Left
                        : AudioFaults::Side::Right;
  }
  if (f.contains("audio_channels_swapped"))
    a.swapped = flag(f["audio_channels_swapped"], p + "audio_channels_swapped");
  if (f.contains("line_input_dead"))
    a.dead_line_input = integer_in(f["line_input_dead"], p + "line_input_dead", 1, 2);
  if (f.contains("digitizer_dead")) a.dead_digitizer = flag(f["digitizer_dead"], p + "digitizer_dead");
  if (f.contains("loopback_gain"))
    a.loop_gain = number_in(f["loopback_gain"], p + "loopback_gain", 0, 4);
  if (f.contains("loopback_highpass_hz"))
    a.loop_highpass_hz = number_in(f["loopback_highpass_hz"], p + "loopback_highpass_hz", 1, 1000);
  if (f.contains("loopback_weak_lowpass"))
    a.loop_weak_lowpass = flag(f["loopback_weak_lowpass"], p + "loopback_weak_lowpass");
  if (f.contains("loopback_noise_lsb"))
    a.loop_noise_lsb = number_in(f["loopback_noise_lsb"], p + "loopback_noise_lsb", 0, 2048);
  if (f.contains("loopback_dc_offset_lsb")) {
    a.loop_dc_lsb =
        number_in(f["loopback_dc_offset_lsb"], p + "loopback_dc_offset_lsb", -2048, 2048);
  }
  if (f.contains("loopback_dead")) a.loop_dead = flag(f["loopback_dead"], p + "loopback_dead");
  return faults;
}

// A still picture from a PNG file, scaled to the source's 720 pixels by `lines`, as the source
// sends it.
std::shared_ptr<const SourcePicture> source_picture(const json& value, const std::string& key,
                                                    const std::filesystem::path& base, int lines) {
  if (!value.is_string() || value.get<std::string>().empty()) fail(key, "must be the path of a PNG file");
  std::string why;
  const std::filesystem::path file = base / value.get<std::string>();
  const std::optional<RgbImage> image = read_png(file, why);
  if (!image) fail(key, why);  // the file's name in it is escaped, the rest is the project's
  auto p = std::make_shared<SourcePicture>();
  p->width = SourceFrame::kWidth;
  p->height = lines;
  const auto n = static_cast<std::size_t>(p->width) * static_cast<std::size_t>(lines);
  p->y.resize(n);
  p->a.resize(n);
  p->b.resize(n);
  for (int y = 0; y < lines; ++y) {
    for (int x = 0; x < p->width; ++x) {
      const pel::Ycc c = pel::from_rgb(image->at(x * image->width / p->width, y * image->height / lines));
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(p->width) + static_cast<std::size_t>(x);
      p->y[i] = static_cast<std::int16_t>(c.y);
      p->a[i] = static_cast<std::int16_t>(c.a);
      p->b[i] = static_cast<std::int16_t>(c.b);
    }
  }
  return p;
}

// One input's cable: a source's name, or {"standard": …, "picture": "file.png"}.
InputCable input_cable(const json& v, const std::string& key, const std::filesystem::path& base) {
  static constexpr std::initializer_list<const char*> kSources = {"none", "ntsc", "svhs", "pal",
                                                                  "unlockable"};
  if (!v.is_object()) return InputCable{static_cast<VideoSource>(word_in(v, key, kSources))};
  no_other_keys(v, key + ".", {"standard", "picture"});
  if (!v.contains("standard")) fail(key + ".standard", "is required");
  const auto source = static_cast<VideoSource>(1 + word_in(v["standard"], key + ".standard",
                                                           {"ntsc", "svhs", "pal"}));
  InputCable cable{source};
  if (v.contains("picture")) {
    cable.picture = source_picture(v["picture"], key + ".picture", base, VideoInputs::lines_of(source));
  }
  return cable;
}

// One line input: "none", "music", {"tone": hz, "level_db": x} or {"wav": "path"} (a relative
// path from `base`, the scenario file's folder).
AudioInput audio_input(const json& v, const std::string& key, const std::filesystem::path& base) {
  const char* const what =
      "must be \"none\", \"music\", {\"tone\": hz, \"level_db\": x} or {\"wav\": \"file.wav\"}";
  AudioInput in;
  if (v.is_string()) {
    in.kind = word_in(v, key, {"none", "music"}) == 0 ? AudioInput::Kind::None
                                                       : AudioInput::Kind::Music;
    return in;
  }
  if (!v.is_object()) fail(key, what);
  if (v.contains("tone")) {
    no_other_keys(v, key + ".", {"tone", "level_db"});
    in.kind = AudioInput::Kind::Tone;
    in.hz = number_in(v["tone"], key + ".tone", 20, 7000);
    if (v.contains("level_db")) in.level_db = number_in(v["level_db"], key + ".level_db", -120, 0);
    return in;
  }
  if (v.contains("wav")) {
    no_other_keys(v, key + ".", {"wav"});
    if (!v["wav"].is_string() || v["wav"].get<std::string>().empty())
      fail(key + ".wav", "must be the path of a sound file");
    in.kind = AudioInput::Kind::Wav;
    in.wav_path = v["wav"].get<std::string>();
    std::filesystem::path file = in.wav_path;
    if (file.is_relative() && !base.empty()) file = base / file;
    try {
      in.wav = Recording::read(file.string());
    } catch (const std::exception& e) {
      fail(key + ".wav", "cannot be read: " + excerpt(file.string(), 200) + ": " + e.what());
    }
    return in;
  }
  fail(key, what);
}

CardScenario parse_card(const json& c, const std::filesystem::path& base) {
  no_other_keys(c, "card.",
                {"slot", "pos4", "inputs", "dac_address", "chips", "decoder_settle", "faults",
                 "audio_inputs"});
  CardScenario card;
  if (c.contains("slot")) card.slot = integer_in(c["slot"], "card.slot", 0, 7);
  if (c.contains("pos4")) {
    card.pos4 = static_cast<std::uint8_t>(integer_in(c["pos4"], "card.pos4", 0, 255));
  }
  if (c.contains("inputs")) {
    const json& in = c["inputs"];
    if (!in.is_array() || in.size() != 3) {
      fail("card.inputs", "must be three of \"none\", \"ntsc\", \"svhs\", \"pal\", \"unlockable\" "
                          "or {\"standard\": …, \"picture\": \"file.png\"}");
    }
    for (std::size_t i = 0; i < 3; ++i) {
      card.inputs[i] = input_cable(in[i], "card.inputs[" + std::to_string(i) + "]", base);
    }
    if (carries_svhs(card.inputs) && card.inputs[2].source != VideoSource::None) {
      fail("card.inputs[2]", "must be \"none\": V3 carries the S-VHS source's chrominance");
    }
    if (card.inputs[2].source == VideoSource::Svhs) {
      fail("card.inputs[2]", "cannot be S-VHS: its chrominance needs V3; use V1 or V2");
    }
  }
  if (c.contains("dac_address")) {
    const json& a = c["dac_address"];
    if (a.is_null()) {
      card.dac_address.reset();
    } else if (a.is_number_integer() && (a.get<long long>() == 0x4C || a.get<long long>() == 0x48)) {
      card.dac_address = static_cast<std::uint8_t>(a.get<int>());
    } else {
      fail("card.dac_address", "must be 76 (0x4C), 72 (0x48) or null");
    }
  }
  if (c.contains("chips")) {
    const json& list = c["chips"];
    if (!list.is_array()) fail("card.chips", "must be a list of \"6300\", \"9051\", \"8444\"");
    card.chips = {false, false, false};
    for (const json& name : list) card.chips[static_cast<int>(chip_named(name, "card.chips"))] = true;
  }
  if (c.contains("decoder_settle")) {
    card.decoder_settle = seconds_in(c["decoder_settle"], "card.decoder_settle", 60);
  }
  if (c.contains("faults")) {
    if (!c["faults"].is_object()) fail("card.faults", "must be an object");
    card.faults = parse_faults(c["faults"]);
  }
  if (c.contains("audio_inputs")) {
    const json& in = c["audio_inputs"];
    if (!in.is_array() || in.size() != 2) fail("card.audio_inputs", "must be a list of two inputs");
    for (std::size_t i = 0; i < 2; ++i) {
      card.audio_inputs[i] =
          audio_input(in[i], "card.audio_inputs[" + std::to_string(i) + "]", base);
    }
  }
  return card;
}

DiskScenario parse_disk(const json& d) {
  if (!d.is_object()) fail("disk", "must be an object");
  no_other_keys(d, "disk.", {"read_error", "absent"});
  DiskScenario disk;
  const auto dos_name = [](const json& v, const std::string& key) {
    if (!v.is_string() || v.get<std::string>().empty() ||
        v.get<std::string>().find_first_of("/\\:") != std::string::npos) {
      fail(key, "must be a DOS file name");
    }
    return v.get<std::string>();
  };
  if (d.contains("read_error")) disk.read_error = dos_name(d["read_error"], "disk.read_error");
  if (d.contains("absent")) {
    if (!d["absent"].is_array()) fail("disk.absent", "must be a list of DOS file names");
    for (const json& n : d["absent"]) disk.absent.push_back(dos_name(n, "disk.absent"));
  }
  return disk;
}

}  // namespace

Scenario parse_scenario(const std::string& json_text, const std::filesystem::path& base) {
  // The keys of the objects being read, outermost first, so that a number the parser itself
  // refuses can be told by its key like every other bad value.
  std::vector<std::string> at;
  const json::parser_callback_t track = [&at](int depth, json::parse_event_t event, json& parsed) {
    // The deepest scenario key is four levels down; a file nested far deeper is refused before
    // it costs memory.
    if (depth >= kDeepest) {
      throw ScenarioError("scenario: values nested more than " + std::to_string(kDeepest) +
                          " levels deep");
    }
    if (event == json::parse_event_t::object_start) at.emplace_back();
    else if (event == json::parse_event_t::key) at.back() = parsed.get<std::string>();
    else if (event == json::parse_event_t::object_end && !at.empty()) at.pop_back();
    return true;
  };
  json doc;
  try {
    doc = json::parse(json_text, track);
  } catch (const json::parse_error& e) {
    // The library's message ends with what it read last, which may be a whole long string.
    throw ScenarioError("scenario: not valid JSON: " + excerpt(e.what(), 160));
  } catch (const json::out_of_range&) {
    // A number beyond the range of a double (1e999).
    std::string key;
    for (const std::string& k : at) key += (key.empty() ? "" : ".") + k;
    if (key.empty()) throw ScenarioError("scenario: a number out of range");
    fail(excerpt(key), "holds a number out of range");
  }
  if (!doc.is_object()) throw ScenarioError("scenario: the file must hold one JSON object");
  no_other_keys(doc, "", {"dos_version", "time_of_day", "dos_free_kib", "card", "disk", "expected"});
  // What a run of the scenario must show, for the fault catalogue's runner; the machine does
  // nothing with it, but its form is checked like any key's.
  if (doc.contains("expected")) {
    const json& e = doc["expected"];
    if (!e.is_object()) fail("expected", "must be an object");
    no_other_keys(e, "expected.", {"codes", "end_screen"});
    if (e.contains("codes")) {
      const json& codes = e["codes"];
      if (!codes.is_array()) fail("expected.codes", "must be a list of error codes");
      for (const json& c : codes)
        if (!c.is_string() || c.get<std::string>().empty() || c.get<std::string>().size() > 8)
          fail("expected.codes", "must be a list of error codes");
    }
    if (e.contains("end_screen") && !e["end_screen"].is_string() && !e["end_screen"].is_null())
      fail("expected.end_screen", "must be the end-of-run screen's line or null");
  }

  Scenario s;
  if (doc.contains("dos_version")) {
    const json& v = doc["dos_version"];
    if (!v.is_array() || v.size() != 2) fail("dos_version", "must be [major, minor]");
    s.dos_version = {static_cast<std::uint8_t>(integer_in(v[0], "dos_version", 0, 255)),
                     static_cast<std::uint8_t>(integer_in(v[1], "dos_version", 0, 255))};
  }
  if (doc.contains("time_of_day")) s.time_of_day = time_of_day(doc["time_of_day"], "time_of_day");
  if (doc.contains("dos_free_kib"))
    s.dos_free_kib = static_cast<std::uint32_t>(integer_in(doc["dos_free_kib"], "dos_free_kib", 0, 640));
  if (doc.contains("card")) {
    const json& c = doc["card"];
    if (c.is_null()) {
      s.card.reset();
    } else {
      if (!c.is_object()) fail("card", "must be an object or null");
      s.card = parse_card(c, base);
      // The files the card's sources were read from (all of them read above).
      const auto named = [&](const char* list, const char* key) {
        if (!c.contains(list)) return;
        for (const json& in : c[list])
          if (in.is_object() && in.contains(key) && in[key].is_string())
            s.files.push_back(base / in[key].get<std::string>());
      };
      named("inputs", "picture");
      named("audio_inputs", "wav");
    }
  }
  if (doc.contains("disk")) s.disk = parse_disk(doc["disk"]);
  return s;
}

Scenario load_scenario(const std::filesystem::path& file) {
  std::string why;
  const std::optional<std::string> text = read_text_file(file, kTextFileLimit, why);
  if (!text) throw ScenarioError("scenario: " + file.string() + " " + why);
  try {
    return parse_scenario(*text, file.parent_path());
  } catch (const ScenarioError& e) {
    throw ScenarioError(std::string(e.what()) + " (" + file.string() + ")");
  } catch (const std::exception& e) {
    // Whatever else refuses the file (a picture it names, say) stops the run the same way.
    throw ScenarioError("scenario: " + std::string(e.what()) + " (" + file.string() + ")");
  }
}

}  // namespace korax::machine
