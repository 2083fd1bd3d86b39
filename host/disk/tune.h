#pragma once
// KORAX.DAT, the recording test 21 plays: a short tune of our own (a melody, a second voice a
// third or so below it and a bass line, in G major), headerless unsigned 8-bit samples centred on
// 128 with peaks of ±100, at the card's 525-line rate (15,734 samples a second), exactly as long
// as the test's sample buffer. Made with integer arithmetic throughout, so every build writes the
// same bytes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korax::host {

inline constexpr std::size_t kTuneBytes = 65'488;
inline constexpr int kTuneRate = 15'734;  // samples a second at 525 lines

std::vector<std::uint8_t> korax_tune();

// Writes DIR/KORAX.DAT; false with the reason in `error` when it cannot.
bool write_tune(const std::filesystem::path& dir, std::string& error);
// Writes the tune as a WAV file (8-bit, mono, 15,734 samples a second) for listening.
bool write_tune_wav(const std::filesystem::path& file, std::string& error);

}  // namespace korax::host
