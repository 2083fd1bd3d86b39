#include "machine/keys.h"

#include <array>
#include <cstdio>

namespace korax::machine {
namespace {

struct NamedKey {
  std::string_view name;
  Key key;
};

constexpr std::array<NamedKey, 23> kNamedKeys{{
    {"Enter", {13, 0x1C}},  {"Esc", {27, 0x01}},         {"Space", {32, 0x39}},
    {"Tab", {9, 0x0F}},     {"Bksp", {8, 0x0E}},         {"F1", {0, scan::F1}},
    {"F2", {0, scan::F2}},  {"F3", {0, scan::F3}},       {"F4", {0, scan::F4}},
    {"F5", {0, scan::F5}},  {"F6", {0, scan::F6}},       {"F7", {0, scan::F7}},
    {"F8", {0, scan::F8}},  {"F9", {0, scan::F9}},       {"F10", {0, scan::F10}},
    {"Up", {0, scan::Up}},  {"Down", {0, scan::Down}},   {"Left", {0, scan::Left}},
    {"Right", {0, scan::Right}}, {"Home", {0, scan::Home}}, {"End", {0, scan::End}},
    {"PgUp", {0, scan::PgUp}}, {"PgDn", {0, scan::PgDn}},
}};

// Scan codes of the US keyboard (set 1) for the printable characters 0x20 to 0x7E; a shifted
// character has the scan code of its key.
constexpr std::array<std::uint8_t, 95> kPrintableScan{
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

}  // namespace

std::optional<Key> key_for_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || u > 0x7E) return std::nullopt;
  return Key{u, kPrintableScan[u - 0x20]};
}

Key ctrl_key(char letter) {
  const auto upper = static_cast<char>(letter & ~0x20);
  return Key{static_cast<std::uint8_t>(upper - 'A' + 1), key_for_char(upper)->scan};
}

std::optional<Key> key_for_token(std::string_view token) {
  for (const auto& named : kNamedKeys)
    if (named.name == token) return named.key;
  if (token.size() == 2 && token[0] == '^' && token[1] >= 'A' && token[1] <= 'Z')
    return ctrl_key(token[1]);
  // A single printable character stands for itself; the blank has its own name.
  if (token.size() == 1 && token[0] != ' ') return key_for_char(token[0]);
  return std::nullopt;
}

std::string token_for_key(Key key) {
  auto same = [&](Key k) { return k.ascii == key.ascii && k.scan == key.scan; };
  for (const auto& named : kNamedKeys)
    if (same(named.key)) return std::string(named.name);
  if (key.ascii >= 1 && key.ascii <= 26 && same(ctrl_key(static_cast<char>('A' + key.ascii - 1))))
    return std::string{'^', static_cast<char>('A' + key.ascii - 1)};
  if (key.ascii > 0x20 && key.ascii <= 0x7E) return std::string(1, static_cast<char>(key.ascii));
  char buf[16];
  std::snprintf(buf, sizeof buf, "<%02X/%02X>", key.ascii, key.scan);
  return buf;
}

}  // namespace korax::machine
