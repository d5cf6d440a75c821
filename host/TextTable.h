// A table of text printed with aligned columns, the first row as its heading.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class TextTable {
 public:
  void AddRow(std::vector<std::string> cells) { m_rows.push_back(std::move(cells)); }
  // Columns padded to their widest cell, two spaces apart, a rule under the heading.
  std::string Text() const;
  void Print(std::FILE* out = stdout) const { std::fputs(Text().c_str(), out); }

  // A number with `decimals` digits after the point.
  static std::string Number(double value, int decimals);
  // A count with its noun, plural unless the count is 1: "1 channel", "2 channels".
  static std::string Count(int64_t count, const std::string& noun);

 private:
  std::vector<std::vector<std::string>> m_rows;
};
