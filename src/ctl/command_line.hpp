#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vantorel::ctl {

// An option of a command, given as "--name VALUE" or "--name=VALUE", at most once; a
// flag is given as "--name" alone and takes no value.
struct OptionSpec {
  std::string_view name;  // with its dashes: "--team"
  std::string_view help;
  bool required = false;
  bool flag = false;
};

// A word of a command that is not an option; a command takes them in the order listed.
struct PositionalSpec {
  std::string_view name;
  std::string_view help;
  bool required = false;
  std::span<const std::string_view> choices;  // any text when empty
};

struct CommandSpec {
  std::string_view name;
  std::string_view summary;
  std::span<const OptionSpec> options;
  std::span<const PositionalSpec> positionals;
};

struct ProgramSpec {
  std::string_view summary;
  std::string_view version;  // the line --version prints, without its newline
  std::span<const CommandSpec> commands;
};

// A command to run, with the value of each option and positional that was given, by name
// (options with their dashes); a flag given has the empty value.
struct ParsedCommand {
  const CommandSpec* command = nullptr;
  std::map<std::string, std::string, std::less<>> values;

  std::optional<std::string_view> value(std::string_view name) const;
};

// --help or --version: `text` goes to standard output and the program exits 0.
struct InformationRequest {
  std::string text;
};

// A command line that asks for nothing the program does; `message` is one line.
struct UsageError {
  std::string message;
};

using CommandLine = std::variant<ParsedCommand, InformationRequest, UsageError>;

// Reads `arguments` (those after the program's name) against `program`'s commands:
// options before the command are -h/--help and --version only; after it, the command's
// options in any order among its positionals, -h/--help, and "--" after which every word
// is a positional. `programName` is what the usage lines show.
CommandLine parseCommandLine(const ProgramSpec& program, std::string_view programName,
                             std::span<const std::string_view> arguments);

}  // namespace vantorel::ctl
