// Scenario files: which card the machine has, where, with which inputs, chips and faults, on
// which DOS, and what is wrong with the diskette. Every key is checked; an unknown key or a bad
// value stops the run with a message naming the key. The keys are listed in README.md; the
// card's faults are read by their table (fault_table.h).

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "machine/excerpt.h"
#include "machine/fault_table.h"
#include "machine/host_file.h"
#include "machine/machine.h"
#include "machine/picture_file.h"
#include "machine/scenario_json.h"
#include "machine/sound_track.h"
#include "machine/source_picture.h"
#include "machine/video_file.h"
#include "machine/sources/video_inputs.h"

namespace korax::machine {

namespace {

using nlohmann::json;
using namespace scenario_json;

constexpr int kDeepest = 16;  // levels of nesting a scenario file may use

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

// A still picture from a picture file, as the source sends it (source_picture.h).
std::shared_ptr<const SourcePicture> source_picture(const json& value, const std::string& key,
                                                    const std::filesystem::path& base, int lines) {
  if (!value.is_string() || value.get<std::string>().empty()) fail(key, "must be the path of a picture file");
  std::string why;
  const std::filesystem::path file = base / value.get<std::string>();
  const std::optional<RgbImage> image = read_picture(file, why);
  if (!image) fail(key, why);  // the file's name in it is escaped, the rest is the project's
  return source_picture_of(*image, lines);
}

// One input's cable: a source's name, or {"standard": …, "picture": "file.png"}.
InputCable input_cable(const json& v, const std::string& key, const std::filesystem::path& base) {
  static constexpr std::initializer_list<const char*> kSources = {"none", "ntsc", "svhs", "pal",
                                                                  "unlockable"};
  if (!v.is_object()) return InputCable{static_cast<VideoSource>(word_in(v, key, kSources))};
  no_other_keys(v, key + ".", {"standard", "picture", "video"});
  if (!v.contains("standard")) fail(key + ".standard", "is required");
  const auto source = static_cast<VideoSource>(1 + word_in(v["standard"], key + ".standard",
                                                           {"ntsc", "svhs", "pal"}));
  InputCable cable{source};
  if (v.contains("picture") && v.contains("video")) fail(key, "takes a picture or a video, not both");
  if (v.contains("picture")) {
    cable.picture = source_picture(v["picture"], key + ".picture", base, VideoInputs::lines_of(source));
  }
  if (v.contains("video")) {
    const json& name = v["video"];
    if (!name.is_string() || name.get<std::string>().empty()) fail(key + ".video", "must be the path of a video file");
    const std::filesystem::path file = base / name.get<std::string>();
    try {
      cable.tape = VideoFile::open(file);
    } catch (const std::exception& e) {
      fail(key + ".video", "cannot be played: " + excerpt(file.string(), 200) + ": " + e.what());
    }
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
    no_other_keys(v, key + ".", {"wav", "track"});
    if (!v["wav"].is_string() || v["wav"].get<std::string>().empty())
      fail(key + ".wav", "must be the path of a sound file");
    const int track = v.contains("track") ? integer_in(v["track"], key + ".track", 1, 64) : 0;
    in.kind = AudioInput::Kind::Wav;
    in.wav_path = v["wav"].get<std::string>();
    std::filesystem::path file = in.wav_path;
    if (file.is_relative() && !base.empty()) file = base / file;
    // A sound file libsndfile reads is read by it; any other (a video file's sound track, a
    // compressed sound) or a track chosen by number by FFmpeg's libraries.
    std::string sndfile_says;  // why libsndfile did not read it, when it knew the kind of file
    if (track == 0) {
      try {
        in.wav = Recording::read(file.string());
        return in;
      } catch (const std::exception& e) {
        // Not one libsndfile reads: FFmpeg's libraries may. A file of a kind libsndfile knows
        // keeps its reason if FFmpeg cannot read it either.
        if (std::string(e.what()).find("not a sound file of a kind") == std::string::npos) sndfile_says = e.what();
      }
    }
    if (const std::string why = not_a_regular_file(file); !why.empty()) {
      fail(key + ".wav", "cannot be read: " + excerpt(file.string(), 200) + ": " + why);
    }
    try {
      in.wav = read_sound_track(file, track == 0 ? 1 : track);
    } catch (const std::exception& e) {
      fail(key + ".wav", "cannot be read: " + excerpt(file.string(), 200) + ": " +
                             (sndfile_says.empty() ? e.what() : sndfile_says));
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
                          "or {\"standard\": …, \"picture\": \"file.png\"} or {\"standard\": …, \"video\": \"file.mkv\"}");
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
    card.faults = read_card_faults(c["faults"]);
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

namespace {

// What a run of the scenario must show, for the fault catalogue's runner; the machine does
// nothing with it, but its form is checked like any key's.
void check_expected(const json& doc) {
  if (!doc.contains("expected")) return;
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

// The scenario a checked document describes; files it names are found from `base`.
Scenario scenario_of(const json& doc, const std::filesystem::path& base) {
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
      named("inputs", "video");
      named("audio_inputs", "wav");
    }
  }
  if (doc.contains("disk")) s.disk = parse_disk(doc["disk"]);
  return s;
}

}  // namespace

Scenario parse_scenario(const std::string& json_text, const std::filesystem::path& base) {
  // The keys of the objects being read, outermost first, so that a number the parser itself
  // refuses can be told by its key like every other bad value.
  std::vector<std::string> at;
  // The keys each open object has given so far: a key given twice is refused, not taken as the
  // last one (which would run {"card": {...}, "card": null} without a card unseen).
  std::vector<std::vector<std::string>> given;
  const json::parser_callback_t track = [&at, &given](int depth, json::parse_event_t event, json& parsed) {
    // The deepest scenario key is four levels down; a file nested far deeper is refused before
    // it costs memory.
    if (depth >= kDeepest) {
      throw ScenarioError("scenario: values nested more than " + std::to_string(kDeepest) +
                          " levels deep");
    }
    if (event == json::parse_event_t::object_start) {
      at.emplace_back();
      given.emplace_back();
    } else if (event == json::parse_event_t::key) {
      at.back() = parsed.get<std::string>();
      std::vector<std::string>& keys = given.back();
      if (std::find(keys.begin(), keys.end(), at.back()) != keys.end()) {
        std::string key;
        for (const std::string& k : at) key += (key.empty() ? "" : ".") + k;
        throw ScenarioError("scenario: '" + excerpt(key, 120) + "' is given twice");
      }
      keys.push_back(at.back());
    } else if (event == json::parse_event_t::object_end && !at.empty()) {
      at.pop_back();
      given.pop_back();
    }
    return true;
  };
  // The JSON reader takes a NUL byte for the end of the text: whatever followed it would go
  // unread. No JSON text holds one (inside a string it is written \u0000).
  if (const auto nul = json_text.find('\0'); nul != std::string::npos)
    throw ScenarioError("scenario: not valid JSON: a NUL byte at byte " + std::to_string(nul + 1));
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
  check_expected(doc);
  return scenario_of(doc, base);
}

Scenario load_scenario(const std::filesystem::path& file) {
  std::string why;
  const std::optional<std::string> text = read_text_file(file, kTextFileLimit, why);
  if (!text) throw ScenarioError("scenario: " + path_text(file) + " " + why);
  try {
    return parse_scenario(*text, file.parent_path());
  } catch (const ScenarioError& e) {
    throw ScenarioError(std::string(e.what()) + " (" + path_text(file) + ")");
  } catch (const std::exception& e) {
    // Whatever else refuses the file (a picture it names, say) stops the run the same way.
    throw ScenarioError("scenario: " + std::string(e.what()) + " (" + path_text(file) + ")");
  }
}

}  // namespace korax::machine
