// Command-line parsing for the tool's subcommands: options with and without values, positional
// arguments, "--name=value" and "--" ending the options.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct OptionDef {
  const char* name;       // "--output"
  const char* shortName;  // "-o", or null
  bool takesValue;
};

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // by long name
  std::set<std::string> flags;                // long names of the options given without a value

  bool Has(const std::string& name) const { return flags.count(name) > 0 || values.count(name) > 0; }
  std::optional<std::string> Value(const std::string& name) const;
};

// Parses argv[first..argc). false with a message in `*error` for an unknown option or an option
// without its value.
bool ParseArguments(int argc, char** argv, int first, const std::vector<OptionDef>& options, Arguments* out,
                    std::string* error);

// What every subcommand does first: parses argv[2..] with its options plus --help and --service,
// prints the help when asked and the error on a bad command line. Returns kParsed when the
// subcommand goes on, else the exit code to end with.
constexpr int kParsed = -1;
int ParseSubcommand(int argc, char** argv, const char* name, const char* help, std::vector<OptionDef> options,
                    Arguments* out);
