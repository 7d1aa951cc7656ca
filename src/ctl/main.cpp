/*
 * Entry point of vantorel-sensorsctl: holds the tables that describe its commands and starts the
 * one asked for. main hands the arguments and the tables to the parser, prints help or version
 * text with status 0 and usage errors with status 2, and passes a parsed command to run. There the
 * command's name selects a branch that builds what the command needs, such as a sensor reader or
 * the history store, and returns its status. The tables and the branches are tied only by the text
 * of their names, so a change to one needs the same change in the other.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/identity/linux/trust_folder.hpp"
#include "ctl/call_command.hpp"
#include "ctl/command_line.hpp"
#include "ctl/history_command.hpp"
#include "ctl/metrics_command.hpp"
#include "ctl/record_command.hpp"
#include "ctl/report_command.hpp"
#include "ctl/samples_command.hpp"
#include "ctl/sign_command.hpp"
#include "ctl/snapshot_command.hpp"
#include "ctl/verify_command.hpp"
#include "history/linux/private_store_files.hpp"
#include "history/linux/user_history.hpp"
#include "sensors/linux/device_change_watch.hpp"
#include "sensors/linux/sysfs_root.hpp"
#include "sensors/sensor_reader.hpp"

namespace {

using vantorel::ctl::CommandSpec;
using vantorel::ctl::OptionSpec;
using vantorel::ctl::PositionalSpec;

// Usage errors exit 2, as command-line tools do; a command that runs and fails exits 1.
constexpr int usageErrorStatus = 2;

// The parser checks both words against these lists, so a call with an unknown service or method
// ends as a usage error before any connection is tried. A method added to callMethods also needs
// its branch in runCall, which compares the names itself.
constexpr PositionalSpec callPositionals[] = {
    {.name = "service",
     .help = "the service to call",
     .required = true,
     .choices = vantorel::ctl::callServices},
    {.name = "method",
     .help = "the method to call",
     .required = true,
     .choices = vantorel::ctl::callMethods},
};
constexpr PositionalSpec reportPositionals[] = {
    {.name = "file", .help = "profiler output to read; standard input when absent"},
};
// These names, dashes included, are the keys that run looks up. A required option is sure to be
// present by then, though its value may be empty; --chain may be missing altogether.
constexpr OptionSpec signOptions[] = {
    {.name = "--identifier", .help = "signing identifier, e.g. com.example.app", .required = true},
    {.name = "--team", .help = "team identifier, e.g. 5KD2WX7TMR", .required = true},
    {.name = "--cert", .help = "leaf certificate (PEM)", .required = true},
    {.name = "--key", .help = "the leaf's private key (PEM, unencrypted)", .required = true},
    {.name = "--chain", .help = "intermediate certificates (PEM)"},
};
constexpr PositionalSpec signPositionals[] = {
    {.name = "executable", .help = "the program to sign", .required = true},
};
constexpr OptionSpec verifyOptions[] = {
    {.name = "--trust",
     .help = "folder of anchor certificates (*.pem); the installed one when absent"},
};
constexpr PositionalSpec verifyPositionals[] = {
    {.name = "executable", .help = "the program to check", .required = true},
};
// An OptionSpec has no list of choices, so the parser takes any text for --format, --since and
// --until; historyRequest checks the values. As a flag, --stats refuses "--stats=x" and leaves a
// following word to be parsed on its own.
constexpr OptionSpec historyOptions[] = {
    {.name = "--since",
     .help = "from WHEN: an ISO 8601 time, or this long ago (90s, 10m, 2h, 7d); 24h ago when "
             "absent"},
    {.name = "--until", .help = "up to WHEN, as --since; now when absent"},
    {.name = "--format", .help = "csv or jsonl; csv when absent"},
    {.name = "--stats", .help = "with csv: add each value's lowest and highest", .flag = true},
};

constexpr OptionSpec metricsOptions[] = {
    {.name = "--textfile",
     .help = "write the text into VALUE/vantorel-sensors.prom instead, replaced whole"},
};

// The array's order is the order of the command list in the help. Fields left out are empty spans:
// "snapshot" takes no positionals and no option but help, so "snapshot x" is a usage error.
constexpr CommandSpec commands[] = {
    {.name = "snapshot", .summary = "Print one snapshot as JSON"},
    {.name = "record", .summary = "Read one snapshot and keep it in the history"},
    {.name = "history",
     .summary = "Print the readings kept in the history, oldest first",
     .options = historyOptions},
    {.name = "samples",
     .summary = "List every temperature sample and SMC key this machine offers, one a line"},
    {.name = "call",
     .summary = "Call the agent and print its reply as one JSON line",
     .positionals = callPositionals},
    {.name = "report",
     .summary = "Parse system_profiler -xml output and print the hardware report as JSON",
     .positionals = reportPositionals},
    {.name = "sign",
     .summary = "Sign a client program: writes EXECUTABLE.codesign beside it",
     .options = signOptions,
     .positionals = signPositionals},
    {.name = "verify",
     .summary = "Show a client program's code identity and which services would admit it",
     .options = verifyOptions,
     .positionals = verifyPositionals},
    {.name = "metrics",
     .summary = "Print one snapshot in Prometheus' text format",
     .options = metricsOptions},
};

constexpr vantorel::ctl::ProgramSpec program{
    .summary = "Reads this machine's temperature sensors and fans, and talks to the agent.",
    .version = "vantorel-sensorsctl " VANTOREL_VERSION,
    .commands = commands,
};

// One line, as the main program words its own.
void printUsageError(std::string_view message) {
  std::cerr << "vantorel-sensorsctl: " << message << " (see vantorel-sensorsctl --help)\n";
}

// The request is checked before the history file is looked for, so a bad option gives status 2
// even where there is no home folder. A missing home folder gives 1, since the command line itself
// was right.
int runHistoryCommand(const vantorel::ctl::ParsedCommand& parsed) {
  const auto request = vantorel::ctl::historyRequest(parsed, std::chrono::system_clock::now());
  if (const auto* error = std::get_if<vantorel::ctl::UsageError>(&request)) {
    printUsageError(error->message);
    return usageErrorStatus;
  }
  const auto file = vantorel::history::linux_backend::defaultHistoryFile();
  if (!file) {
    std::cerr << "vantorel-sensorsctl: no home folder to find the history in\n";
    return 1;
  }
  return vantorel::ctl::runHistory(std::get<vantorel::ctl::HistoryRequest>(request), *file,
                                   std::cout, std::cerr);
}

int run(const vantorel::ctl::ParsedCommand& parsed) {
  namespace ctl = vantorel::ctl;
  const std::string_view name = parsed.command->name;
  // Absent and empty both come out as an empty string. That suits required values, which the
  // parser has already insisted on; a branch that must tell the two apart asks parsed.value
  // directly.
  const auto value = [&parsed](std::string_view key) {
    return std::string(parsed.value(key).value_or(""));
  };
  // One read: no udev watch (it would load libsystemd to hear of devices nobody reads
  // again), and the read takes the devices as the discovery just found them.
  const auto oneShotReader = [] {
    return std::make_unique<vantorel::sensors::SensorReader>(
        vantorel::sensors::linux_backend::sysfsRoot(),
        std::make_shared<vantorel::sensors::linux_backend::SingleReadWatch>());
  };
  if (name == "snapshot") {
    const auto reader = oneShotReader();
    return ctl::runSnapshot(*reader, std::cout, std::cerr);
  }
  if (name == "record") {
    vantorel::sensors::SensorReader reader;
    const auto store = vantorel::history::linux_backend::userHistoryStore(
        vantorel::history::linux_backend::standardErrorSay("vantorel-sensorsctl"),
        /*checkIntegrity=*/false);
    return ctl::runRecord(reader, *store, std::cerr);
  }
  if (name == "history") {
    return runHistoryCommand(parsed);
  }
  if (name == "samples") {
    return ctl::runSamples(vantorel::sensors::linux_backend::sysfsRoot(), std::cout);
  }
  if (name == "call") {
    return ctl::runCall(value("service"), value("method"), std::cout, std::cerr);
  }
  if (name == "report") {
    // Without a file argument the name passed is empty, and standard input is handed over in
    // either case.
    return ctl::runReport(value("file"), std::cin, std::cout, std::cerr);
  }
  if (name == "sign") {
    ctl::SignOptions options;
    options.identifier = value("--identifier");
    options.team = value("--team");
    options.certificate = value("--cert");
    options.key = value("--key");
    // An empty value is no value, for the chain and the trust folder alike.
    if (const auto chain = parsed.value("--chain"); chain && !chain->empty()) {
      options.chain = std::string(*chain);
    }
    options.executable = value("executable");
    return ctl::runSign(options, std::cout, std::cerr);
  }
  if (name == "verify") {
    const auto trust = parsed.value("--trust");
    // "--trust=" therefore falls back to the default folder just as leaving the option out does.
    const std::filesystem::path trustFolder =
        trust && !trust->empty() ? std::filesystem::path(*trust)
                                 : vantorel::agent::identity::linux_backend::defaultTrustFolder();
    return ctl::runVerify(value("executable"), trustFolder, std::cout, std::cerr);
  }
  if (name == "metrics") {
    const auto folder = parsed.value("--textfile");
    // Here an empty value is refused, not treated as absent: absent means print to standard
    // output, so "--textfile=" would otherwise pass on an empty path as the folder. The check
    // precedes the reader, so no sensor is read for a bad line.
    if (folder && folder->empty()) {
      printUsageError("--textfile needs a folder");
      return usageErrorStatus;
    }
    const auto reader = oneShotReader();
    return ctl::runMetrics(*reader,
                           folder ? std::optional<std::filesystem::path>(*folder) : std::nullopt,
                           std::cout, std::cerr);
  }
  // Reached only when a command in the table has no branch above; it then ends with status 1 and
  // no message.
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Skips the program's name without stepping past the end: with argc 3 the range is argv + 1 to
  // argv + 3, two words; with argc 0 it is empty. The views point into argv, which lasts as long
  // as the program.
  const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
  const std::string_view programName = argc > 0 ? argv[0] : "vantorel-sensorsctl";
  const auto line = vantorel::ctl::parseCommandLine(program, programName, arguments);
  if (const auto* information = std::get_if<vantorel::ctl::InformationRequest>(&line)) {
    std::cout << information->text;
    return 0;
  }
  if (const auto* error = std::get_if<vantorel::ctl::UsageError>(&line)) {
    printUsageError(error->message);
    return usageErrorStatus;
  }
  // The other two alternatives have returned above, so the variant holds a ParsedCommand here. Its
  // command pointer refers to the static table, which outlives the call.
  return run(std::get<vantorel::ctl::ParsedCommand>(line));
}
