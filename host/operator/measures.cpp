#include "host/operator/measures.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace korax::op {

int colour_class(Rgb c) {
  const double sat = saturation(c);
  const int lum = (c.r + c.g + c.b) / 3;
  if (sat < 0.15) return lum > 150 ? kWhite : lum < 60 ? kBlk : kOther;
  if (lum < 40) return kBlk;
  const double h = hue(c);
  const struct {
    double centre;
    int colour;
  } sectors[] = {{0, kRed},    {60, kYellow},   {120, kGreen}, {180, kCyan},
                 {240, kBlue}, {300, kMagenta}, {360, kRed}};
  for (const auto& s : sectors)
    if (std::abs(h - s.centre) <= 30) return s.colour;
  return kOther;
}


std::vector<std::pair<int, int>> grid_lines(const RgbImage& m, bool vertical, int y_limit) {
  y_limit = std::clamp(y_limit, 0, m.height);
  const int extent = vertical ? m.width : y_limit;
  std::vector<std::pair<int, int>> lines;
  for (int i = 0; i < extent; ++i) {
    int n = 0;
    const int across = vertical ? y_limit : m.width;
    for (int j = 0; j < across; ++j) n += (vertical ? m.at(i, j) : m.at(j, i)) == kVgaGrey;
    if (n < across * 6 / 10) continue;
    if (!lines.empty() && lines.back().second == i - 1)
      lines.back().second = i;
    else
      lines.push_back({i, i});
  }
  return lines;
}

int distance_to(const std::vector<std::pair<int, int>>& lines, int at) {
  int best = 1 << 20;
  for (const auto& [a, b] : lines)
    best = std::min(best, at < a ? a - at : at > b ? at - b : 0);
  return best;
}

Box largest_patch(const std::vector<std::uint8_t>& marked, int bw, int top, int block) {
  std::vector<int> label(marked.size(), 0);
  const int bh = bw == 0 ? 0 : static_cast<int>(marked.size()) / bw;
  Box best;
  int next = 0;
  for (std::size_t start = 0; start < marked.size(); ++start) {
    if (!marked[start] || label[start] != 0) continue;
    ++next;
    Box b;
    std::vector<std::size_t> todo{start};
    label[start] = next;
    while (!todo.empty()) {
      const std::size_t i = todo.back();
      todo.pop_back();
      const int bx = static_cast<int>(i) % bw, by = static_cast<int>(i) / bw;
      b.left = std::min(b.left, bx * block), b.right = std::max(b.right, bx * block + block - 1);
      b.top = std::min(b.top, top + by * block), b.bottom = std::max(b.bottom, top + by * block + block - 1);
      b.count += block * block;
      const std::pair<int, int> around[] = {{bx - 1, by}, {bx + 1, by}, {bx, by - 1}, {bx, by + 1}};
      for (const auto& [nx, ny] : around) {
        if (nx < 0 || ny < 0 || nx >= bw || ny >= bh) continue;
        const std::size_t j = static_cast<std::size_t>(ny * bw + nx);
        if (marked[j] && label[j] == 0) label[j] = next, todo.push_back(j);
      }
    }
    if (b.count > best.count) best = b;
  }
  return best;
}


double legible(const std::vector<std::string>& text, std::string_view what) {
  if (what.empty()) return 0;
  const std::size_t len = what.size();
  // No offset in a row finds more of the phrase's letters in place than the row has of each:
  // the rows are tried from the most promising on, and none that cannot beat the best so far.
  // (Every rule's question is looked for on the same screen: only the phrase's own letters are
  // counted, and only those the row has are cleared after it.)
  std::array<std::size_t, 256> wanted{}, has{};
  std::string letters;  // the phrase's letters, each once
  for (const char c : what)
    if (wanted[static_cast<unsigned char>(c)]++ == 0) letters.push_back(c);
  std::vector<std::pair<std::size_t, const std::string*>> rows;
  rows.reserve(text.size());
  for (const std::string& row : text) {
    if (row.size() < len) continue;
    for (const char c : row) ++has[static_cast<unsigned char>(c)];
    std::size_t most = 0;
    for (const char c : letters) most += std::min(has[static_cast<unsigned char>(c)], wanted[static_cast<unsigned char>(c)]);
    for (const char c : row) has[static_cast<unsigned char>(c)] = 0;
    rows.emplace_back(most, &row);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::size_t best = 0;  // the most letters found in place
  for (const auto& [most, row] : rows) {
    if (most <= best) break;
    for (std::size_t at = 0; at + len <= row->size() && best < len; ++at) {
      // An offset that misses as many letters as the best leaves out is given up.
      std::size_t misses = 0;
      const char* r = row->data() + at;
      for (std::size_t i = 0; i < len && misses < len - best; ++i) misses += r[i] != what[i];
      if (misses < len - best) best = len - misses;
    }
  }
  return static_cast<double>(best) / static_cast<double>(len);
}

bool has(const std::vector<std::string>& text, std::string_view what) {
  return legible(text, what) >= 0.8;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

std::string first_text_row(const std::vector<std::string>& text) {
  for (const std::string& row : text)
    if (!trimmed(row).empty()) return trimmed(row);
  return "";
}

}  // namespace korax::op
