/*
 * Lays out rows of text in two passes: the first finds the widest cell of each column, the second
 * pads the cells to those widths. Row 0 is the heading and gets the rule below it.
 */
#include "host/TextTable.h"

#include <algorithm>

std::string TextTable::Number(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string TextTable::Text() const {
  std::vector<size_t> widths;
  for (const auto& row : m_rows) {
    // Rows may differ in length; a longer one adds columns that start at width 0.
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string out;
  for (size_t r = 0; r < m_rows.size(); ++r) {
    std::string line;
    for (size_t i = 0; i < m_rows[r].size(); ++i) {
      if (i > 0) line += "  ";
      line += m_rows[r][i];
      // The last cell of a row is not padded, so lines get no trailing fill.
      if (i + 1 < m_rows[r].size()) line += std::string(widths[i] - m_rows[r][i].size(), ' ');
    }
    out += line + "\n";
    if (r == 0) {
      size_t total = 0;
      for (size_t w : widths) total += w;
      // Widths of 5 and 3 give 5 + 3 + 2 = 10 dashes.
      out += std::string(total + 2 * (widths.empty() ? 0 : widths.size() - 1), '-') + "\n";
    }
  }
  return out;
}

std::string TextTable::Count(int64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}
