/*
 * Splits a subcommand's command line into positionals, flags and values. ParseSubcommand adds the
 * shared options to the caller's table and hands argv to ParseArguments, which stores each option
 * under its long name, so callers look up --quiet even when -q was typed. A repeated option with a
 * value keeps the last one.
 */
#include "host/tool/Arguments.h"

#include <cstdio>

#include "host/tool/ToolSession.h"

std::optional<std::string> Arguments::Value(const std::string& name) const {
  const auto found = values.find(name);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

bool ParseArguments(int argc, char** argv, int first, const std::vector<OptionDef>& options, Arguments* out,
                    std::string* error) {
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    std::string argument = argv[i];
    // A lone "-" is too short to be an option and counts as positional.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      out->positional.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    std::optional<std::string> inlineValue;
    // Only long options split, at the first '=': --start=1=2 gives --start the value 1=2, while
    // -o=x is looked up whole.
    if (const size_t equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      inlineValue = argument.substr(equals + 1);
      argument.resize(equals);
    }
    const OptionDef* option = nullptr;
    for (const OptionDef& candidate : options) {
      if (argument == candidate.name || (candidate.shortName && argument == candidate.shortName)) option = &candidate;
    }
    if (!option) {
      *error = "unknown option " + argument;
      return false;
    }
    if (!option->takesValue) {
      if (inlineValue) {
        *error = std::string("option ") + option->name + " takes no value";
        return false;
      }
      out->flags.insert(option->name);
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        *error = std::string("option ") + option->name + " needs a value";
        return false;
      }
      // Takes the next argument whatever it looks like: in "-o --quiet" the value is --quiet, and
      // no flag is set.
      inlineValue = argv[++i];
    }
    out->values[option->name] = *inlineValue;
  }
  return true;
}

int ParseSubcommand(int argc, char** argv, const char* name, const char* help, std::vector<OptionDef> options,
                    Arguments* out) {
  options.push_back({"--service", nullptr, true});
  options.push_back({"--help", "-h", false});
  std::string error;
  if (!ParseArguments(argc, argv, 2, options, out, &error)) {
    PrintError(std::string(name) + ": " + error + " (see vorelav " + name + " --help)");
    return kExitUsage;
  }
  // Reached only once the whole line has parsed, so an unknown option beside --help is still a
  // usage error.
  if (out->Has("--help")) {
    std::fputs(help, stdout);
    return kExitOk;
  }
  return kParsed;
}
