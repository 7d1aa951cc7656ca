// Runs the real vantorel-sensorsctl over each fixture machine and compares what it prints
// with the expected output kept beside the machine's sys/ folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "sensors/snapshot_json.hpp"

namespace vantorel::ctl {
namespace {

namespace fs = std::filesystem;

// A status of -1 means that the tool could not be started or did not exit normally; a real exit
// status is 0 to 255.
struct CtlRun {
  int status = -1;
  std::string out;
};

// Runs the tool with `arguments`, VANTOREL_SENSORS_SYSFS_ROOT set to `root` (unset when
// empty), and collects its standard output. The system bus address names no bus, so that
// the drives of the machine running the test never mix in.
CtlRun runCtl(const std::string& arguments, const std::string& root) {
  const std::string binary = std::string(VANTOREL_BUILD_BIN_DIR) + "/vantorel-sensorsctl";
  const std::string noBus = "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/vantorel-no-bus ";
  // env wants its options before the assignments, so -u comes first. It removes a value that the
  // test itself may have inherited.
  const std::string environment =
      root.empty() ? "env -u VANTOREL_SENSORS_SYSFS_ROOT " + noBus
                   : "env " + noBus + "VANTOREL_SENSORS_SYSFS_ROOT='" + root + "' ";
  const std::string command = environment + "'" + binary + "' " + arguments;
  CtlRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return run;
  }
  std::array<char, 4096> buffer{};
  // Reads until fread gives 0, at the end of the output. Closing the pipe earlier could stop the
  // tool in the middle of writing.
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    run.out.append(buffer.data(), n);
  }
  const int status = ::pclose(pipe);
  // pclose returns a wait status, from which the exit code has to be unpacked.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A file that cannot be opened is recorded as a failure and read as empty text; the caller goes on
// to its own comparison.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// This folder is both the root given to the tool and the place of the expected snapshot.json and
// samples.txt.
fs::path machine(const std::string& name) {
  return fs::path(VANTOREL_FIXTURES_DIR) / "sysfs" / name;
}

// The parameter is the name of a folder under sysfs; each TEST_P below runs once for each name.
class FixtureMachine : public ::testing::TestWithParam<std::string> {};

TEST_P(FixtureMachine, SnapshotPrintsWhatTheRulesGive) {
  const auto root = machine(GetParam());
  const CtlRun run = runCtl("snapshot", root.string());
  EXPECT_EQ(run.status, 0);
  const std::regex date(R"("date":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")");
  // Checked on its own, because regex_replace leaves a date of the wrong shape as it is. The date
  // changes with each run, so the expected file holds "…" in its place.
  EXPECT_TRUE(std::regex_search(run.out, date)) << run.out;
  const std::string normalised = std::regex_replace(run.out, date, "\"date\":\"…\"");
  EXPECT_EQ(normalised, readFile(root / "snapshot.json"));
}

TEST_P(FixtureMachine, SamplesListsWhatTheMachineOffers) {
  const auto root = machine(GetParam());
  const CtlRun run = runCtl("samples", root.string());
  EXPECT_EQ(run.status, 0);
  std::string expected = readFile(root / "samples.txt");
  // The paths in samples.txt start with the six characters "<root>", as the fixtures' location
  // differs between checkouts. Each search starts from the front again, which ends because the
  // path put in does not contain the mark itself.
  for (std::size_t at; (at = expected.find("<root>")) != std::string::npos;) {
    expected.replace(at, 6, root.string());
  }
  EXPECT_EQ(run.out, expected);
}

// The metrics carry the values that the snapshot of the same machine holds: one sample a
// gauge for each present temperature, one a fan, every family typed as a gauge.
TEST_P(FixtureMachine, MetricsCarryTheSnapshotsValues) {
  const auto root = machine(GetParam());
  // A second run of the tool over the same files, so both outputs rest on the same readings.
  const auto snapshot = sensors::decodeSnapshot(runCtl("snapshot", root.string()).out);
  ASSERT_TRUE(snapshot.has_value());
  const CtlRun run = runCtl("metrics", root.string());
  EXPECT_EQ(run.status, 0);

  // Keyed by name and label as printed, such as vantorel_sensors_fan_rpm{fan="2"}; a temperature
  // has no label and its name is the whole key.
  std::map<std::string, double> samples;
  std::set<std::string> typed;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, std::regex(R"(# TYPE (\w+) gauge)"))) {
      typed.insert(match[1]);
    } else if (std::regex_match(line, match, std::regex(R"((\w+)(\{fan="\d+"\})? (\S+))"))) {
      // Lines are read in order, so this also demands that the type line comes before the first
      // sample.
      EXPECT_TRUE(typed.contains(match[1])) << line;
      // emplace refuses a key it already has, which turns a sample written twice into a failure.
      EXPECT_TRUE(samples.emplace(match[1].str() + match[2].str(), std::stod(match[3])).second)
          << line;
    } else {
      // Whatever is neither a gauge's type line nor a sample must be a help line, so a malformed
      // sample fails here.
      EXPECT_TRUE(line.starts_with("# HELP vantorel_sensors_")) << line;
    }
  }

  std::map<std::string, double> expected;
  const std::pair<const char*, std::optional<double>> gauges[] = {
      {"vantorel_sensors_chip_celsius", snapshot->chipCelsius},
      {"vantorel_sensors_ssd_celsius", snapshot->ssdCelsius},
      {"vantorel_sensors_battery_celsius", snapshot->batteryCelsius},
  };
  for (const auto& [name, value] : gauges) {
    // Asks whether there is a reading, not whether it differs from zero: 0 degrees is expected in
    // the output too.
    if (value) {
      expected[name] = *value;
    }
  }
  for (std::size_t fan = 0; fan < snapshot->fanRPM.size(); ++fan) {
    // Fans are counted from 0 in the snapshot and from 1 in the label.
    expected["vantorel_sensors_fan_rpm{fan=\"" + std::to_string(fan + 1) + "\"}"] =
        static_cast<double>(snapshot->fanRPM[fan]);
  }
  EXPECT_EQ(samples, expected) << run.out;
}

// GoogleTest allows no dashes in test names: "k8temp-desktop" becomes "k8tempdesktop". The names
// must still differ without them.
std::string testName(const ::testing::TestParamInfo<std::string>& machineName) {
  std::string name = machineName.param;
  std::erase(name, '-');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Ctl, FixtureMachine,
                         ::testing::Values("intel-laptop", "amd-desktop", "apple-laptop", "broken",
                                           "empty", "core2-desktop", "k10temp-apu",
                                           "k8temp-desktop", "mac-mini", "dell-ec-laptop",
                                           "pi4-desktop", "pi4-armbian", "pi5-desktop",
                                           "rk3588-board", "x13s-laptop", "jetson-orin",
                                           "mt8186-chromebook"),
                         testName);

TEST(CtlSnapshot, TheEmptyMachineGivesOnlyDateFansAndVersion) {
  const CtlRun run = runCtl("snapshot", machine("empty").string());
  EXPECT_TRUE(std::regex_match(
      run.out,
      std::regex(R"(\{"date":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ","fanRPM":\[\],"version":2\}\n)")))
      << run.out;
}

TEST(CtlSnapshot, ReadsThisMachineWithoutTheVariable) {
  // Whatever this machine has: one decodable snapshot and a newline.
  const CtlRun run = runCtl("snapshot", "");
  EXPECT_EQ(run.status, 0);
  // back() on an empty string is undefined, so the test has to stop here if nothing was printed.
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.back(), '\n');
  EXPECT_TRUE(sensors::decodeSnapshot(run.out).has_value()) << run.out;
}

}  // namespace
}  // namespace vantorel::ctl
