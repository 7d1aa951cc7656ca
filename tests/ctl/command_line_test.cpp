// Reading a command line against a table of commands: what each word may be, and the
// usage errors a line can have.
#include "ctl/command_line.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::ctl {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Messages and help name the choices in this order: "one of red, green".
constexpr std::string_view colours[] = {"red", "green"};
// One positional of each kind: colour must be given and must be one of the choices, file may be
// left out and may be anything. The usage line shows the difference as "colour [file]".
constexpr PositionalSpec paintPositionals[] = {
    {.name = "colour", .help = "the colour", .required = true, .choices = colours},
    {.name = "file", .help = "where to paint"},
};
// The three kinds of option the tests need: a required one with a value, an optional one with a
// value, and a flag.
constexpr OptionSpec paintOptions[] = {
    {.name = "--brush", .help = "the brush", .required = true},
    {.name = "--coat", .help = "how many coats"},
    {.name = "--dry", .help = "only show what would be painted", .flag = true},
};
// "list" takes neither options nor positionals, so the error table can use it for an unknown
// option and for a word too many.
constexpr CommandSpec commands[] = {
    {.name = "list", .summary = "List the colours"},
    {.name = "paint",
     .summary = "Paint a file",
     .options = paintOptions,
     .positionals = paintPositionals},
};
constexpr ProgramSpec program{
    .summary = "Paints things.", .version = "painter 1.0", .commands = commands};

// Splits at each single space: "paint --dry red" gives three words, the empty line gives none, and
// two spaces in a row would give an empty word between them. The words are views into `line`, so
// its characters must outlive the result.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> result;
  while (!line.empty()) {
    const std::size_t space = line.find(' ');
    result.push_back(line.substr(0, space));
    // The last word has no space after it. Without the test for npos, npos + 1 would wrap to 0 and
    // the loop would start over with the same text for ever.
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  }
  return result;
}

CommandLine parse(std::string_view line) {
  return parseCommandLine(program, "painter", words(line));
}

TEST(CommandLine, ValuesOfACommandInAnyOrder) {
  using Values = std::map<std::string, std::string, std::less<>>;
  // Options are keyed with their dashes and positionals without, so both fit in one map. The maps
  // are compared whole: what was not given must be missing, while a given flag is there with an
  // empty value.
  const struct {
    const char* line;
    const char* command;
    Values values;
  } cases[] = {
      {"list", "list", {}},
      {"paint red --brush wide", "paint", {{"colour", "red"}, {"--brush", "wide"}}},
      {"paint --brush=wide green out.png",
       "paint",
       {{"colour", "green"}, {"--brush", "wide"}, {"file", "out.png"}}},
      {"paint --coat 2 red --brush wide -",
       "paint",
       {{"colour", "red"}, {"--brush", "wide"}, {"--coat", "2"}, {"file", "-"}}},
      // An option's value may look like an option, and may be empty.
      {"paint red --brush --odd --coat=",
       "paint",
       {{"colour", "red"}, {"--brush", "--odd"}, {"--coat", ""}}},
      // A flag takes no value: the word after it is the next word of the line.
      {"paint --dry red --brush b", "paint", {{"colour", "red"}, {"--brush", "b"}, {"--dry", ""}}},
      // After "--" a word that starts with a dash is a positional.
      {"paint --brush b -- red --file",
       "paint",
       {{"colour", "red"}, {"--brush", "b"}, {"file", "--file"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const CommandLine line = parse(c.line);
    // The pointer leads into `line`, which is why the result is kept in a variable. It is null
    // when the line was read as anything but a command, and the ASSERT then ends the test before
    // it is used.
    const auto* parsed = std::get_if<ParsedCommand>(&line);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->command->name, c.command);
    EXPECT_EQ(parsed->values, c.values);
  }
}

// An option before the command is reported as the program's, one after it as the command's. "-x"
// also lacks a command, yet the option is what the message names. The two spellings of a value
// count as the same option: "--brush a --brush=b" is a repeat.
TEST(CommandLine, UsageErrorsNameWhatIsWrong) {
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"", "a command is required"},
      {"draw", "unknown command: draw"},
      {"--verbose list", "unknown option: --verbose"},
      {"-x", "unknown option: -x"},
      {"list --verbose", "unknown option of list: --verbose"},
      {"list extra", "unexpected argument: extra"},
      {"paint blue --brush b", "colour must be one of red, green, not blue"},
      {"paint --brush b", "paint needs its colour"},
      {"paint red", "paint needs --brush"},
      {"paint red --brush", "--brush needs a value"},
      {"paint red --brush a --brush=b", "--brush is given more than once"},
      {"paint red --brush b --dry=yes", "--dry takes no value"},
      {"paint red --brush b --dry --dry", "--dry is given more than once"},
      {"paint red a.png b.png --brush b", "unexpected argument: b.png"},
      // --version belongs to the program, not to its commands.
      {"list --version", "unknown option of list: --version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const CommandLine line = parse(c.line);
    const auto* error = std::get_if<UsageError>(&line);
    ASSERT_NE(error, nullptr);
    // The whole message is compared, so it carries neither the program's name nor a newline.
    EXPECT_EQ(error->message, c.message);
  }
}

TEST(CommandLine, HelpAndVersion) {
  // A parsed command and a usage error both become the placeholder, so a wrong result fails as a
  // readable comparison instead of through a null pointer.
  const auto text = [](std::string_view line) {
    const CommandLine parsed = parse(line);
    const auto* information = std::get_if<InformationRequest>(&parsed);
    return information == nullptr ? std::string("(not information)") : information->text;
  };
  EXPECT_EQ(text("--version"), "painter 1.0\n");

  const std::string programHelp = text("--help");
  EXPECT_EQ(text("-h"), programHelp);
  EXPECT_THAT(programHelp, HasSubstr("Paints things.\nUsage: painter [OPTIONS] COMMAND\n"));
  EXPECT_THAT(programHelp, HasSubstr("  paint                       Paint a file\n"));

  // A command's help wins over what else is wrong on its line, except after "--".
  const std::string paintHelp = text("paint blue --help");
  // This line lacks both colour and brush, the one above has a wrong colour; the same text for
  // both shows that help does not depend on the rest of the line.
  EXPECT_EQ(text("paint -h"), paintHelp);
  EXPECT_THAT(paintHelp, HasSubstr("Usage: painter paint [OPTIONS] colour [file]\n"));
  EXPECT_THAT(paintHelp, HasSubstr("--brush VALUE"));
  EXPECT_THAT(paintHelp, HasSubstr("  --dry                       only show"));
  EXPECT_THAT(paintHelp, HasSubstr("the colour (one of red, green) (required)"));
  EXPECT_THAT(paintHelp, Not(HasSubstr("--version")));
  // After "--" the word "--help" is the value of file, so this is an ordinary paint command and
  // gives the placeholder.
  EXPECT_EQ(text("paint --brush b -- red --help"), "(not information)");
}

}  // namespace
}  // namespace vantorel::ctl
