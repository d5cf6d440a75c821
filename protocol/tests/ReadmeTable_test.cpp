// The README's protocol section, which hosts in other languages are written from, against the
// protocol header: every command with its code, name, argument and reply size, the statuses it
// names, the chunk size and the audio header's size.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "protocol/AvProtocol.h"

namespace {

std::string ReadReadme() {
  std::ifstream in(VOREL_README_PATH);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The cells of a table row "| a | b |"; empty for a line that is not a row.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  if (line.size() < 2 || line.front() != '|') return cells;
  std::string cell;
  for (size_t i = 1; i < line.size(); ++i) {
    // "\|" is a bar inside a cell.
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (line[i] == '|') {
      cells.push_back(Trim(cell));
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  return cells;
}

struct Row {
  std::string name;
  std::string argument;
  std::string reply;
};

// The rows of the command table (the table whose header starts "| code | command |"), by code;
// the row of the other codes under the key "other".
std::map<std::string, Row> CommandRows(const std::string& readme) {
  std::map<std::string, Row> rows;
  std::istringstream lines(readme);
  std::string line;
  bool inTable = false;
  while (std::getline(lines, line)) {
    const std::vector<std::string> cells = Cells(line);
    if (cells.size() >= 4 && cells[0] == "code" && cells[1] == "command") {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    if (cells.empty()) break;
    if (cells[0].find_first_not_of("-") == std::string::npos) continue;  // the rule under the header
    EXPECT_GE(cells.size(), 4u) << line;
    if (cells.size() < 4) continue;
    rows[cells[0]] = Row{cells[1], cells[2], cells[3]};
  }
  return rows;
}

const char* ArgumentName(AvArgument argument) {
  switch (argument) {
    case AvArgument::None: return "none";
    case AvArgument::Int32: return "32-bit value";
    case AvArgument::Path: return "path";
    case AvArgument::Int32Pair: return "two 32-bit values";
  }
  return "?";
}

// The argument kind a cell describes: empty, "int32 ..."/"uint32 ...", "int32 ..., int32 ...",
// or "... path ...".
AvArgument ArgumentOfCell(const std::string& cell) {
  if (cell.empty()) return AvArgument::None;
  if (cell.find("path") != std::string::npos) return AvArgument::Path;
  if (cell.rfind("int32", 0) == 0 && cell.find(", int32") != std::string::npos) return AvArgument::Int32Pair;
  if (cell.rfind("int32", 0) == 0 || cell.rfind("uint32", 0) == 0) return AvArgument::Int32;
  ADD_FAILURE() << "argument cell not understood: " << cell;
  return AvArgument::None;
}

std::string Hex(HRESULT status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

// The pairs (value, name) of a text that writes "0x80004005 E_FAIL", the value perhaps in
// backquotes, the two perhaps on two lines.
std::vector<std::pair<std::string, std::string>> NamedStatuses(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const auto isHex = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'); };
  for (size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 2)) {
    size_t end = at + 2;
    while (end < text.size() && isHex(text[end])) ++end;
    if (end - at != 10) continue;
    size_t next = end;
    if (next < text.size() && text[next] == '`') ++next;
    const size_t nameStart = text.find_first_not_of(" \t\n", next);
    if (nameStart == next || nameStart == std::string::npos) continue;
    if (text.compare(nameStart, 2, "E_") != 0 && text.compare(nameStart, 2, "S_") != 0) continue;
    size_t nameEnd = nameStart + 2;
    while (nameEnd < text.size() && (std::isupper(static_cast<unsigned char>(text[nameEnd])) || text[nameEnd] == '_')) {
      ++nameEnd;
    }
    pairs.emplace_back(text.substr(at, 10), text.substr(nameStart, nameEnd - nameStart));
  }
  return pairs;
}

TEST(ReadmeProtocol, CommandTableMatchesTheHeader) {
  const std::string readme = ReadReadme();
  ASSERT_FALSE(readme.empty()) << "cannot read " << VOREL_README_PATH;
  std::map<std::string, Row> rows = CommandRows(readme);
  ASSERT_FALSE(rows.empty()) << "no command table in the README";

  for (const AvCommandInfo& command : kAvCommands) {
    const std::string code = std::to_string(static_cast<uint32_t>(command.code));
    SCOPED_TRACE("code " + code);
    const auto row = rows.find(code);
    if (row == rows.end()) {
      ADD_FAILURE() << command.name << " is missing from the README's table";
      continue;
    }
    EXPECT_EQ(row->second.name, command.name);
    EXPECT_STREQ(ArgumentName(ArgumentOfCell(row->second.argument)), ArgumentName(command.argument))
        << row->second.argument;
    // The reply cell starts with its size: "4", "8: status, width".
    EXPECT_EQ(row->second.reply.substr(0, row->second.reply.find_first_not_of("0123456789")),
              std::to_string(command.replyBytes))
        << row->second.reply;
    if (command.code == AvCommand::ReadAudio) {
      EXPECT_NE(row->second.reply.find(std::to_string(kAudioChunkBytes) + " (the chunk size)"), std::string::npos)
          << row->second.reply;
    }
    rows.erase(row);
  }
  // What is left: the other codes' row, which answers E_NOTIMPL in a status reply.
  const auto other = rows.find("other");
  ASSERT_NE(other, rows.end()) << "the row of the other codes is missing";
  EXPECT_EQ(other->second.reply.substr(0, 2), std::to_string(kStatusReplyBytes) + ":");
  EXPECT_NE(other->second.reply.find(Hex(kStatusUnknownCommand)), std::string::npos) << other->second.reply;
  rows.erase(other);
  for (const auto& [code, row] : rows) ADD_FAILURE() << "the README has code " << code << " (" << row.name << "), the header does not";
}

TEST(ReadmeProtocol, StatusesChunkAndAudioHeader) {
  const std::string readme = ReadReadme();
  ASSERT_FALSE(readme.empty());
  // Every status the README writes as "`0x80004005` E_FAIL" or "0x80004001 E_NOTIMPL".
  int found = 0;
  for (const auto& [value, name] : NamedStatuses(readme)) {
    SCOPED_TRACE(name);
    bool known = false;
    for (const AvStatusInfo& status : kAvStatuses) {
      if (name == status.name) {
        EXPECT_EQ(value, Hex(status.status));
        known = true;
      }
    }
    EXPECT_TRUE(known) << name << " is not a status of the protocol header";
    ++found;
  }
  EXPECT_GT(found, 0) << "the README names no status";
  // The statuses with a meaning of their own are described where the README lists the statuses.
  for (HRESULT status : {kStatusNoStream, kStatusWaitTimedOut, kStatusUnknownCommand, kStatusNotSeekableFile}) {
    EXPECT_NE(readme.find(Hex(status)), std::string::npos) << Hex(status);
  }

  const std::string chunk = std::to_string(kAudioChunkBytes);
  EXPECT_NE(readme.find("max(frame size, " + chunk + ")"), std::string::npos);
  EXPECT_NE(readme.find("Copy min(" + chunk + ", bytes left)"), std::string::npos);
  EXPECT_NE(readme.find("starts with a " + std::to_string(kAudioHeaderBytes) + "-byte header"), std::string::npos);
  EXPECT_NE(readme.find("bits per sample " + std::to_string(kAudioBitsPerSample)), std::string::npos);
  EXPECT_NE(readme.find(std::string("`").append(kServiceFileName).append("`, started with no arguments")),
            std::string::npos);
}

}  // namespace
