/*
 * Parses a command line against a table of commands and builds the help texts from that same
 * table, so usage and parsing cannot drift apart. The first word decides between program help, the
 * version and a command; the words after a command are parsed against that command's own options
 * and positionals. Each path ends in one of the three alternatives of CommandLine, and nothing
 * here prints or exits. Values are stored as text under the names in the table, which are the keys
 * callers look them up by.
 */
#include "ctl/command_line.hpp"

#include <algorithm>

namespace vantorel::ctl {
namespace {

constexpr std::string_view helpOptionLine = "Print this help message and exit";
// Help texts start in this column; a longer name puts its text on the next line.
constexpr std::size_t helpColumn = 30;

bool isHelp(std::string_view word) {
  return word == "-h" || word == "--help";
}

// "-" alone names standard input by custom, so it is a word like any other.
bool looksLikeOption(std::string_view word) {
  return word.size() > 1 && word.front() == '-';
}

// Lines the help up at helpColumn, keeping at least two spaces after the name. "-h, --help" has 10
// characters, so 12 columns are used and 18 spaces follow. A name of 26 still fits with two
// spaces; one of 27 gives 29 + 2 > 30, so its help starts on a new line.
void appendEntry(std::string& text, std::string_view name, std::string_view help) {
  text += "  ";
  text += name;
  const std::size_t used = 2 + name.size();
  if (used + 2 > helpColumn) {
    text += '\n';
    text.append(helpColumn, ' ');
  } else {
    text.append(helpColumn - used, ' ');
  }
  text += help;
  text += '\n';
}

std::string joined(std::span<const std::string_view> words, std::string_view separator) {
  std::string text;
  for (const std::string_view word : words) {
    if (!text.empty()) {
      text += separator;
    }
    text += word;
  }
  return text;
}

std::string programHelp(const ProgramSpec& program, std::string_view programName) {
  std::string text{program.summary};
  text += "\nUsage: ";
  text += programName;
  text += " [OPTIONS] COMMAND\n\nOptions:\n";
  appendEntry(text, "-h, --help", helpOptionLine);
  appendEntry(text, "--version", "Print the program's version and exit");
  text += "\nCommands:\n";
  for (const CommandSpec& command : program.commands) {
    appendEntry(text, command.name, command.summary);
  }
  return text;
}

std::string commandHelp(const CommandSpec& command, std::string_view programName) {
  std::string text{command.summary};
  text += "\nUsage: ";
  text += programName;
  text += ' ';
  text += command.name;
  text += " [OPTIONS]";
  for (const PositionalSpec& positional : command.positionals) {
    // A required positional stands bare and an optional one in brackets: "call [OPTIONS] service
    // method" but "report [OPTIONS] [file]".
    text += positional.required ? " " : " [";
    text += positional.name;
    if (!positional.required) {
      text += ']';
    }
  }
  text += '\n';
  if (!command.positionals.empty()) {
    text += "\nPositionals:\n";
    for (const PositionalSpec& positional : command.positionals) {
      std::string help{positional.help};
      if (!positional.choices.empty()) {
        help += " (one of " + joined(positional.choices, ", ") + ")";
      }
      if (positional.required) {
        help += " (required)";
      }
      appendEntry(text, positional.name, help);
    }
  }
  text += "\nOptions:\n";
  appendEntry(text, "-h, --help", helpOptionLine);
  for (const OptionSpec& option : command.options) {
    std::string help{option.help};
    if (option.required) {
      help += " (required)";
    }
    appendEntry(text, std::string(option.name) + (option.flag ? "" : " VALUE"), help);
  }
  return text;
}

UsageError usageError(std::string message) {
  return UsageError{std::move(message)};
}

CommandLine parseCommand(const CommandSpec& command, std::string_view programName,
                         std::span<const std::string_view> arguments) {
  // Help wins over whatever else is wrong with the line: it is what explains it.
  const auto end = std::find(arguments.begin(), arguments.end(), "--");
  // The search stops at the first "--", so "report -- -h" reads a file named -h. Before that point
  // any matching word counts, even one standing where an option's value would: "sign --team -h"
  // prints help.
  if (std::any_of(arguments.begin(), end, isHelp)) {
    return InformationRequest{commandHelp(command, programName)};
  }

  // The result points at the CommandSpec instead of copying it, so the command table must outlive
  // the parsed command.
  ParsedCommand parsed{.command = &command, .values = {}};
  std::size_t positionalsTaken = 0;
  bool optionsEnded = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view word = arguments[index];
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && looksLikeOption(word)) {
      // Splits at the first '=', so "--team=A=B" gives the name --team and the value A=B. Without
      // one, find returns npos and substr keeps the whole word as the name.
      const std::size_t equals = word.find('=');
      const std::string_view name = word.substr(0, equals);
      const auto option = std::find_if(command.options.begin(), command.options.end(),
                                       [name](const OptionSpec& o) { return o.name == name; });
      if (option == command.options.end()) {
        return usageError("unknown option of " + std::string(command.name) + ": " +
                          std::string(name));
      }
      std::string_view value;
      if (option->flag) {
        if (equals != std::string_view::npos) {
          return usageError(std::string(name) + " takes no value");
        }
      } else if (equals != std::string_view::npos) {
        value = word.substr(equals + 1);
      } else if (index + 1 < arguments.size()) {
        // The next word is taken whatever it looks like, so "--team --key" gives --team the value
        // --key. Advancing index here keeps the loop from reading that word again.
        value = arguments[++index];
      } else {
        return usageError(std::string(name) + " needs a value");
      }
      // emplace leaves an existing entry alone and reports false, which is how a repeated option
      // is noticed, flags included.
      if (!parsed.values.emplace(std::string(name), std::string(value)).second) {
        return usageError(std::string(name) + " is given more than once");
      }
      continue;
    }
    // positionalsTaken is also the index of the next positional, so this check must come before
    // the span is indexed below.
    if (positionalsTaken == command.positionals.size()) {
      return usageError("unexpected argument: " + std::string(word));
    }
    const PositionalSpec& positional = command.positionals[positionalsTaken++];
    if (!positional.choices.empty() &&
        std::find(positional.choices.begin(), positional.choices.end(), word) ==
            positional.choices.end()) {
      return usageError(std::string(positional.name) + " must be one of " +
                        joined(positional.choices, ", ") + ", not " + std::string(word));
    }
    parsed.values.emplace(std::string(positional.name), std::string(word));
  }

  for (const PositionalSpec& positional : command.positionals) {
    // Presence is what counts, not content: "--team=" stores an empty value and passes the
    // matching check for options below.
    if (positional.required && !parsed.values.contains(positional.name)) {
      return usageError(std::string(command.name) + " needs its " + std::string(positional.name));
    }
  }
  for (const OptionSpec& option : command.options) {
    if (option.required && !parsed.values.contains(option.name)) {
      return usageError(std::string(command.name) + " needs " + std::string(option.name));
    }
  }
  return parsed;
}

}  // namespace

// The view points into the values map, so it is valid only while this ParsedCommand lives and the
// entry is unchanged. An empty view means given but empty, or a flag; nullopt means not given.
std::optional<std::string_view> ParsedCommand::value(std::string_view name) const {
  const auto found = values.find(name);
  if (found == values.end()) {
    return std::nullopt;
  }
  return found->second;
}

CommandLine parseCommandLine(const ProgramSpec& program, std::string_view programName,
                             std::span<const std::string_view> arguments) {
  if (arguments.empty()) {
    return usageError("a command is required");
  }
  const std::string_view word = arguments.front();
  if (isHelp(word)) {
    return InformationRequest{programHelp(program, programName)};
  }
  if (word == "--version") {
    return InformationRequest{std::string(program.version) + "\n"};
  }
  // Comes after the two known options, so it catches the remaining dashed words. A lone "-" passes
  // it and is then looked up as a command name.
  if (looksLikeOption(word)) {
    return usageError("unknown option: " + std::string(word));
  }
  const auto command = std::find_if(program.commands.begin(), program.commands.end(),
                                    [word](const CommandSpec& c) { return c.name == word; });
  if (command == program.commands.end()) {
    return usageError("unknown command: " + std::string(word));
  }
  return parseCommand(*command, programName, arguments.subspan(1));
}

}  // namespace vantorel::ctl
