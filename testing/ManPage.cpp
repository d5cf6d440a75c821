#include "testing/ManPage.h"

#include <fstream>
#include <sstream>

namespace vorel::testing {
namespace {

// A line of text with the escapes replaced by what they show; font changes show nothing.
std::string Unescape(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      out += line[i];
      continue;
    }
    const char next = line[++i];
    if (next == '-') {
      out += '-';
    } else if (next == 'e') {
      out += '\\';
    } else if (next == 'f' && i + 1 < line.size()) {
      ++i;  // \fB, \fI, \fR, \fP
    } else if (next != '&') {
      out += next;
    }
  }
  return out;
}

// A macro line's arguments: words, or "quoted words" taken as one.
std::vector<std::string> MacroArguments(const std::string& rest) {
  std::vector<std::string> arguments;
  size_t i = 0;
  while (i < rest.size()) {
    if (rest[i] == ' ') {
      ++i;
    } else if (rest[i] == '"') {
      const size_t end = rest.find('"', i + 1);
      arguments.push_back(rest.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
      i = end == std::string::npos ? rest.size() : end + 1;
    } else {
      const size_t end = rest.find(' ', i);
      arguments.push_back(rest.substr(i, end == std::string::npos ? std::string::npos : end - i));
      i = end == std::string::npos ? rest.size() : end;
    }
  }
  return arguments;
}

// The words of `text` appended to `to`, one space between words.
void AppendWords(std::string* to, const std::string& text) {
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    if (!to->empty()) *to += ' ';
    *to += word;
  }
}

}  // namespace

std::vector<ManParagraph> ReadManPage(const std::string& path) {
  std::vector<ManParagraph> page;
  std::ifstream in(path);
  if (!in) return page;
  ManParagraph current;
  bool open = false;         // `current` has text or a tag to keep
  bool tagLineNext = false;  // the next line of text is the tag of a .TP paragraph
  const auto close = [&] {
    if (open) page.push_back(current);
    current.tag.clear();
    current.text.clear();
    open = false;
    tagLineNext = false;
  };
  std::string line;
  while (std::getline(in, line)) {
    std::string text = line;
    if (!line.empty() && line[0] == '.') {
      const size_t space = line.find(' ');
      const std::string macro = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
      const std::vector<std::string> arguments =
          MacroArguments(space == std::string::npos ? std::string() : line.substr(space + 1));
      if (macro.rfind("\\\"", 0) == 0 || macro == "TH" || macro == "br" || macro == "nf" || macro == "fi") continue;
      if (macro == "SH" || macro == "SS" || macro == "PP" || macro == "P" || macro == "LP" || macro == "TP") {
        close();
        std::string heading;
        for (const std::string& argument : arguments) AppendWords(&heading, Unescape(argument));
        if (macro == "SH") {
          current.section = heading;
          current.subsection.clear();
        } else if (macro == "SS") {
          current.subsection = heading;
        }
        tagLineNext = macro == "TP";
        continue;
      }
      // Font macros: .B and .I join their arguments with spaces, the alternating ones without.
      text.clear();
      for (const std::string& argument : arguments) {
        if (!text.empty() && macro.size() == 1) text += ' ';
        text += argument;
      }
    }
    if (tagLineNext) {
      AppendWords(&current.tag, Unescape(text));
      tagLineNext = false;
    } else {
      AppendWords(&current.text, Unescape(text));
    }
    open = true;
  }
  close();
  return page;
}

std::vector<std::string> ManTags(const std::vector<ManParagraph>& page, const std::string& section,
                                 const std::string& subsection) {
  std::vector<std::string> tags;
  for (const ManParagraph& paragraph : page) {
    if (paragraph.section == section && !paragraph.tag.empty() &&
        (subsection.empty() || paragraph.subsection == subsection))
      tags.push_back(paragraph.tag);
  }
  return tags;
}

}  // namespace vorel::testing
