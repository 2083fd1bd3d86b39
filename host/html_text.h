#pragma once
// What the host's HTML pages share (korax's run report page and korax-catalogue's table): text
// escaped for HTML, and the style sheet.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace korax::host {

// Text for HTML content and attribute values: & < > " ' escaped, and every byte that is not
// printable UTF-8 text (control codes other than tab and new line, broken or overlong
// sequences) written as \xNN, so that no text of a run can change the page's structure. A CR
// before a LF goes.
inline std::string html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  const auto hex = [&](std::uint8_t b) {
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02X", b);
    out += code;
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if (b < 0x80) {
      switch (b) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '\t':
        case '\n': out.push_back(static_cast<char>(b)); break;
        case '\r':
          if (i + 1 < text.size() && text[i + 1] == '\n') break;
          hex(b);
          break;
        default:
          if (b < 0x20 || b == 0x7F) hex(b);
          else out.push_back(static_cast<char>(b));
      }
      ++i;
      continue;
    }
    // A UTF-8 sequence: its length by the lead byte, each further byte 10xxxxxx, no overlong
    // form, no surrogate, nothing above U+10FFFF; C1 controls written as bytes too.
    const int length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    bool ok = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
    std::uint32_t cp = length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    for (int k = 1; ok && k < length; ++k) {
      const auto c = static_cast<std::uint8_t>(text[i + static_cast<std::size_t>(k)]);
      ok = (c & 0xC0) == 0x80;
      cp = cp << 6 | (c & 0x3F);
    }
    ok = ok && !(length == 3 && cp < 0x800) && !(length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
         !(cp >= 0xD800 && cp <= 0xDFFF) && !(cp >= 0x80 && cp <= 0x9F);
    if (!ok) {
      hex(b);
      ++i;
      continue;
    }
    out.append(text.substr(i, static_cast<std::size_t>(length)));
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// The style sheet: plain blocks that stack on a phone and sit side by side on a wide screen.
inline std::string_view page_style() {
  return R"css(
:root { color-scheme: light; --ok: #1a7f37; --bad: #c62828; --ink: #1d1d1f; --mute: #5f6368;
        --line: #d0d4d9; --back: #f6f7f9; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif;
       color: var(--ink); background: #fff; }
main { max-width: 1400px; margin: 0 auto; padding: 0 12px 40px; }
header.run { padding: 14px 12px; border-bottom: 4px solid var(--line); background: var(--back); }
header.run.passed { border-color: var(--ok); } header.run.failed { border-color: var(--bad); }
h1 { font-size: 1.4em; margin: 0 0 6px; } h2 { font-size: 1.2em; margin: 28px 0 10px;
     border-bottom: 1px solid var(--line); padding-bottom: 4px; } h3 { font-size: 1.05em; margin: 16px 0 6px; }
.verdict { font-size: 1.25em; font-weight: 700; margin: 4px 0 10px; }
.passed .verdict, .ok { color: var(--ok); } .failed .verdict, .bad { color: var(--bad); }
.mark { display: inline-block; padding: 0 6px; border-radius: 3px; color: #fff; font-weight: 700; }
.mark.ok { background: var(--ok); color: #fff; } .mark.bad { background: var(--bad); color: #fff; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 2px 12px; margin: 0; }
dl.facts dt { color: var(--mute); } dl.facts dd { margin: 0; overflow-wrap: anywhere; }
pre { background: var(--back); border: 1px solid var(--line); padding: 8px; overflow-x: auto;
      max-height: 24em; white-space: pre-wrap; overflow-wrap: anywhere; font-size: 13px; }
nav { margin: 10px 0; } nav a { margin-right: 12px; }
.cards { display: grid; grid-template-columns: repeat(auto-fill, minmax(min(100%, 440px), 1fr)); gap: 14px; }
article.card { border: 1px solid var(--line); border-radius: 6px; padding: 10px; background: #fff; }
article.card.failed { border-color: var(--bad); box-shadow: 0 0 0 1px var(--bad); }
figure { margin: 0 0 8px; } figcaption { color: var(--mute); font-size: 13px; }
.shot { position: relative; line-height: 0; background: #000; border: 6px solid #3c4048;
        border-radius: 4px; box-shadow: 0 0 0 1px #000; }
.shot img { width: 100%; height: auto; display: block; }
.shot svg { position: absolute; left: 0; top: 0; width: 100%; height: 100%; }
.shot rect { fill: none; stroke: #ffeb3b; stroke-width: 3; vector-effect: non-scaling-stroke; }
.shot text { fill: #ffeb3b; font: 16px sans-serif; paint-order: stroke; stroke: #000; stroke-width: 3px; }
section.summary { display: grid; grid-template-columns: minmax(0, 560px) 1fr; gap: 10px 18px;
                  align-items: start; margin: 6px 0 14px; }
section.summary:not(:has(.summary-picture)) { grid-template-columns: 1fr; }
section.summary.failed dd.why { color: var(--bad); font-weight: 600; }
section.summary .summary-picture figure { margin: 0; } dd.heard p { margin: 0; }
svg.plot { width: 100%; height: auto; background: #fff; border: 1px solid var(--line); }
svg.plot text { font: 11px sans-serif; fill: var(--mute); }
table { border-collapse: collapse; width: 100%; font-size: 14px; }
th, td { border-bottom: 1px solid var(--line); padding: 4px 6px; text-align: left; vertical-align: top; }
tr.mismatch td { background: #fdecea; }
.scroll { overflow-x: auto; }
audio { width: 100%; margin: 4px 0 10px; }
.small { font-size: 13px; color: var(--mute); }
@media (max-width: 600px) { body { font-size: 14px; } dl.facts { grid-template-columns: 1fr; }
  section.summary { grid-template-columns: 1fr; }
  dl.facts dt { margin-top: 4px; } }
)css";
}

}  // namespace korax::host
