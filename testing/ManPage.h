// Reading a manual page's source (man(7) macros) as the text `man` shows, for tests that hold the
// installed pages to what the programs do.
#pragma once

#include <string>
#include <vector>

namespace vorel::testing {

// One paragraph of a page: a plain one, or a tagged one (.TP) with its tag line.
struct ManParagraph {
  std::string section;     // the .SH heading it sits under
  std::string subsection;  // the .SS heading, empty before the section's first one
  std::string tag;         // the .TP tag line; empty for a plain paragraph
  std::string text;        // its words with one space between them
};

// The paragraphs of the page at `path`, in order; empty when it cannot be read. Knows the macros
// these pages use (.SH .SS .PP .TP .br .nf .fi, the font macros .B .I .BR .RB .IR .RI .BI .IB) and
// the escapes \- \e \& and \fB \fI \fR \fP; comment lines (.\") are skipped.
std::vector<ManParagraph> ReadManPage(const std::string& path);

// The tags of the page's tagged paragraphs under that section (and subsection, when given).
std::vector<std::string> ManTags(const std::vector<ManParagraph>& page, const std::string& section,
                                 const std::string& subsection = "");

}  // namespace vorel::testing
