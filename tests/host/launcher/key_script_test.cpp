// Key scripts: every kind of token, the @ delays, and the bad tokens that must stop a run before
// it starts.

#include <gtest/gtest.h>

#include "host/launcher/key_script.h"
#include "host/launcher/keys.h"

namespace korax::host {
namespace {

using machine::Key;
using machine::kMilli;
using machine::kSecond;

struct TokenCase {
  const char* token;
  std::uint8_t ascii, scan;
};

TEST(KeyScript, EachTokenTypesItsKeyAndNamesItBack) {
  const TokenCase cases[] = {
      {"Enter", 13, 0x1C}, {"Esc", 27, 0x01},  {"Space", 32, 0x39}, {"Tab", 9, 0x0F},
      {"Bksp", 8, 0x0E},   {"F1", 0, 0x3B},    {"F4", 0, 0x3E},     {"F10", 0, 0x44},
      {"Up", 0, 0x48},     {"Down", 0, 0x50},  {"Left", 0, 0x4B},   {"Right", 0, 0x4D},
      {"Home", 0, 0x47},   {"End", 0, 0x4F},   {"PgUp", 0, 0x49},   {"PgDn", 0, 0x51},
      {"^A", 1, 0x1E},     {"^F", 6, 0x21},    {"^Z", 26, 0x2C},    {"Y", 'Y', 0x15},
      {"n", 'n', 0x31},    {"7", '7', 0x08},   {"0", '0', 0x0B},    {"?", '?', 0x35},
      {"@", '@', 0x03},    {"^", '^', 0x07},   {"~", '~', 0x29},    {"/", '/', 0x35},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    const auto keys = parse_key_script(c.token);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key.ascii, c.ascii);
    EXPECT_EQ(keys[0].key.scan, c.scan);
    EXPECT_FALSE(keys[0].hold);
    EXPECT_EQ(token_for_key(keys[0].key), c.token);
  }
}

TEST(KeyScript, RunsCommentsLinesAndDelays) {
  const auto keys = parse_key_script(
      "^F   # factory mode; \"quoted\" Esc in a comment types nothing\n"
      "\"y #\\\"\"\n"
      "@1s @500ms Esc @0.1s \"ab\"\n"
      "\n"
      "@300ms\n");  // a delay with no key after it holds nothing back
  std::string typed;
  for (std::size_t i = 0; i < keys.size(); ++i) typed += token_for_key(keys[i].key) + ",";
  EXPECT_EQ(typed, "^F,y,Space,#,\",Esc,a,b,");
  ASSERT_EQ(keys.size(), 8u);
  EXPECT_EQ(keys[0].line, 1);
  EXPECT_EQ(keys[1].line, 2);
  EXPECT_EQ(keys[5].line, 3);
  // Delays in a row add up, and hold back only the key right after them.
  EXPECT_EQ(keys[5].hold, 1500 * kMilli);
  EXPECT_EQ(keys[6].hold, kSecond / 10);
  EXPECT_FALSE(keys[7].hold);
  EXPECT_FALSE(keys[4].hold);
  EXPECT_EQ(parse_key_script("@2.5s Y")[0].hold, 2500 * kMilli);
  EXPECT_EQ(parse_key_script("@0s Y")[0].hold, 0);
  EXPECT_TRUE(parse_key_script("  # nothing but a comment\n\n").empty());
}

TEST(KeyScript, CableTokensGoWithTheKeyAfterThem) {
  const auto keys = parse_key_script("Y <unplug V3> Enter\n<plug v3> <plug V1 pal> < \"<\"");
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_TRUE(keys[0].cables.empty());
  EXPECT_EQ(keys[1].cables, (std::vector<CableAction>{{2, false, std::nullopt}}));
  EXPECT_EQ(keys[2].cables, (std::vector<CableAction>{{2, true, std::nullopt},
                                                      {0, true, machine::VideoSource::Pal}}));
  EXPECT_EQ(token_for_key(keys[2].key), "<");  // a '<' alone types itself
  EXPECT_TRUE(keys[3].cables.empty());
}

// The shapes of script that cost the most for their size: a key a line, a delay a key, a cable a
// key, a long quoted run. Each stays within the stated bytes a byte, with room for the last line.
TEST(KeyScript, MemoryIsAFewBytesForEachByteOfTheScript) {
  const auto repeat = [](std::string_view piece, std::size_t times) {
    std::string s;
    for (std::size_t i = 0; i < times; ++i) s += piece;
    return s;
  };
  const std::string scripts[] = {
      repeat("a\n", 50'000),
      repeat("@0s a\n", 20'000),
      repeat("<plug V1> a\n", 10'000),
      "\"" + std::string(100'000, 'x') + "\"",
      repeat("a ", 50'000) + "\nb",
  };
  for (const std::string& text : scripts) {
    SCOPED_TRACE(text.substr(0, 12));
    const KeyScript keys = parse_key_script(text);
    EXPECT_GE(keys.size(), 10'000u);
    EXPECT_LE(keys.bytes(), KeyScript::kBytesPerTextByte * text.size() + 16);
  }
  // And what it keeps is the script's: the last key of the last shape, its line and no delay.
  const KeyScript last = parse_key_script(scripts[4]);
  EXPECT_EQ(last[last.size() - 1].key.ascii, 'b');
  EXPECT_EQ(last[last.size() - 1].line, 2);
  EXPECT_EQ(last[last.size() - 2].line, 1);
  const KeyScript held = parse_key_script(scripts[1]);
  EXPECT_EQ(held[19'999].hold, 0);
  EXPECT_EQ(held[19'999].line, 20'000);
}

TEST(KeyScript, BadTokensNameThemselvesAndTheirLine) {
  const struct {
    const char* script;
    const char* message;
  } cases[] = {
      {"Enter\n  enter", "'enter' at line 2"},
      {"F11", "'F11' at line 1"},
      {"^a", "'^a' at line 1"},
      {"Enter Esc\n\nCtrl+A", "'Ctrl+A' at line 3"},
      {"YN", "'YN' at line 1"},
      {"@5", "'@5' at line 1"},
      {"@1.s Y", "'@1.s' at line 1"},
      {"@-1s Y", "'@-1s' at line 1"},
      {"@2h Y", "'@2h' at line 1"},
      {"@9999999999s Y", "'@9999999999s' at line 1"},
      {"Y\n\"abc\nEnter", "'\"abc' at line 2"},
      {"\"ab\"c", "'\"ab\"' at line 1"},
      {"\"caf\xC3\xA9\"", "line 1"},
      {"\xC3\xA9", "line 1"},
      {"<unplug V4> Enter", "'<unplug V4>' at line 1"},
      {"<unplug V1 ntsc> Enter", "'<unplug V1 ntsc>' at line 1"},
      {"<plug V3 svhs> Enter", "'<plug V3 svhs>' at line 1"},  // V3 is the chrominance's
      {"<plug V2 secam> Enter", "'<plug V2 secam>' at line 1"},
      {"Y\n<plug V2 Enter", "'<plug V2 Enter' at line 2"},
      {"<plug V2>x", "'<plug V2>' at line 1"},
      {"Enter\n<unplug V3>\n# nothing after it", "line 2 needs a key after it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    try {
      parse_key_script(c.script);
      ADD_FAILURE() << "accepted";
    } catch (const KeyScriptError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace korax::host
