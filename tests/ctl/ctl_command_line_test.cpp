// The ctl tool's command-line rules: --help and --version answer on standard output with
// status 0; every usage error exits 2, with the reason on standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "program_run.hpp"

namespace vantorel::ctl {
namespace {

using ::testing::HasSubstr;

// The path is quoted so that the shell keeps it as one word; the arguments stay outside the quotes
// so that the shell splits them at their spaces.
std::string ctl(const std::string& arguments) {
  return "'" VANTOREL_BUILD_BIN_DIR "/vantorel-sensorsctl' " + arguments;
}

TEST(CtlCommandLine, VersionAndHelpAnswerOnStandardOutput) {
  const auto version = testing::runProgram(ctl("--version"));
  EXPECT_EQ(version.status, 0);
  // The whole output is compared: one line with name and version, and nothing around it.
  EXPECT_EQ(version.out, "vantorel-sensorsctl " VANTOREL_VERSION "\n");
  EXPECT_EQ(version.err, "");

  // "call" and "sign" are usage errors without their further words, as the table in the next test
  // shows, so these lines also check that help comes before that complaint.
  for (const char* arguments : {"--help", "-h", "call --help", "sign --help", "metrics --help"}) {
    SCOPED_TRACE(arguments);
    const auto help = testing::runProgram(ctl(arguments));
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("Usage:"));
  }
}

// The near misses matter here: "--textfil" is not taken as short for --textfile, and an empty
// folder after "=" is refused just like a missing one, with 2 and not with the 1 of a command that
// ran and failed.
TEST(CtlCommandLine, UsageErrorsExitTwo) {
  const struct {
    const char* label;
    const char* arguments;
  } cases[] = {
      {"no command", ""},
      {"unknown command", "bogus"},
      {"unknown option", "--bogus"},
      {"unknown option of a command", "snapshot --bogus"},
      {"extra argument", "snapshot extra"},
      {"service not one of the list", "call nowhere Version"},
      {"method not one of the list", "call app Nope"},
      {"missing method", "call app"},
      {"sign without its options", "sign ./program"},
      {"verify without the program", "verify"},
      {"option without its value", "verify --trust"},
      {"metrics with an argument", "metrics extra"},
      {"metrics with an unknown option", "metrics --textfil /tmp"},
      {"metrics without its folder", "metrics --textfile"},
      {"metrics with an empty folder", "metrics --textfile="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto run = testing::runProgram(ctl(c.arguments));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, ::testing::StartsWith("vantorel-sensorsctl: "));
    EXPECT_THAT(run.err, ::testing::EndsWith(" (see vantorel-sensorsctl --help)\n"));
    // The required ending already holds one newline, so a count of one means that the reason
    // itself has no line break.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
  }
}

// A command that runs and fails is not a usage error.
TEST(CtlCommandLine, AFailingCommandExitsOne) {
  // The command line is in order and only the file is missing, hence 1 and not 2.
  const auto run = testing::runProgram(ctl("report /nonexistent/profiler.xml"));
  EXPECT_EQ(run.status, 1);

  // One line that names the folder, and nothing on standard output.
  const auto metrics = testing::runProgram(ctl("metrics --textfile /nonexistent/textfiles"));
  EXPECT_EQ(metrics.status, 1);
  EXPECT_EQ(metrics.out, "");
  // The reason ends in the system's own text for a missing path. The pointer to --help that closes
  // every usage error above is absent.
  EXPECT_EQ(metrics.err,
            "vantorel-sensorsctl: cannot use the folder /nonexistent/textfiles: No such file or "
            "directory\n");
}

// Only sign and verify need the identity module: a ctl tool without it says why for
// those two, and every other command goes on working.
TEST(CtlCommandLine, OnlySignAndVerifyNeedTheIdentityModule) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const auto folder =
      std::filesystem::temp_directory_path() / ("vantorel-ctl-alone-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "bin");
  const auto alone = folder / "bin" / "vantorel-sensorsctl";
  // Only the tool is copied, so no identity module comes with it. copy_file throws if the target
  // is already there.
  std::filesystem::copy_file(VANTOREL_BUILD_BIN_DIR "/vantorel-sensorsctl", alone);
  // Quoted and with a space at the end, this serves both as the start of a command line and as an
  // argument: the copy is asked to verify and to sign itself.
  const std::string program = std::string("'").append(alone.string()).append("' ");
  // One file serves as certificate and as key. The expected error is about loading the module, so
  // the test does not need a matching pair.
  const std::string pem = "'" VANTOREL_BUILD_SHARE_DIR "/trust/build-authority.pem'";

  // Both lines are complete; a missing option would end in a usage error with status 2 before the
  // module is needed.
  for (const std::string& arguments :
       {"verify " + program, "sign --identifier com.example.app --team T1 --cert " + pem +
                                 " --key " + pem + " " + program}) {
    SCOPED_TRACE(arguments);
    const auto run = testing::runProgram(program + arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("the identity code cannot be loaded: "));
    EXPECT_THAT(run.err, HasSubstr("vantorel-sensors-identity.so"));
  }
  // A sign that failed must not leave a signature file beside the program.
  EXPECT_FALSE(std::filesystem::exists(folder / "bin" / "vantorel-sensorsctl.codesign"));

  // An assignment in front of a command sets the variable for that command alone. The fixture
  // makes the result independent of the sensors of the machine running the test.
  const auto snapshot = testing::runProgram("VANTOREL_SENSORS_SYSFS_ROOT='" VANTOREL_FIXTURES_DIR
                                            "/sysfs/intel-laptop' " +
                                            program + "snapshot");
  EXPECT_EQ(snapshot.status, 0) << snapshot.err;
  EXPECT_THAT(snapshot.out, HasSubstr("\"chipCelsius\""));
  // The checks above are all EXPECTs, which let the test go on, so a failed one does not keep the
  // folder from being removed.
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vantorel::ctl
