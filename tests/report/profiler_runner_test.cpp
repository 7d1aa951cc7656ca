/*
 * Starts small scripts and system tools through runProfiler and compares the optional text it
 * returns with what the child should have written; nullopt stands for a run that gives no report.
 * One test calls profilerEnvironment directly, without a child. Tests that depend on process-wide
 * state, such as environment variables, standard error or signal handling, change it before the
 * call and put it back afterwards. Timing tests wrap the call in timed and compare the result with
 * the limit they passed. Tests about processes left behind hand the script a folder through the
 * environment, read pids from it with pidsIn and poll them with eventuallyGone.
 */
#include "report/profiler_runner.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "proc_file.hpp"
#include "report/profiler_environment.hpp"

namespace vantorel::report {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// The name is appended as it stands, so "../hardware_lock_enabled.xml" reaches a file one level
// above the scripts folder.
std::string script(const std::string& name) {
  return std::string(VANTOREL_FIXTURES_DIR) + "/profiler/scripts/" + name;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  // The old value has to be read and copied before setenv, which may invalidate the pointer that
  // getenv returned.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    ::setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  // A copy would restore the variable a second time, possibly after a later change, so copying is
  // ruled out.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  // Empty means the variable was not set at all, which differs from being set to an empty string;
  // the destructor unsets it in that case.
  std::optional<std::string> old_;
};

// Treats NUL as a terminator, not a separator: a, NUL, NUL, b gives "a" and "", and the
// unterminated b is dropped. Empty pieces are kept, which the empty argument in the argument test
// needs.
std::vector<std::string> splitAtNul(const std::string& text) {
  std::vector<std::string> parts;
  std::string::size_type begin = 0;
  for (auto end = text.find('\0'); end != std::string::npos; end = text.find('\0', begin)) {
    parts.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return parts;
}

TEST(RunProfiler, ResultFollowsTheExitStatus) {
  std::string numbers;
  // The numbers take 1,088,895 digits and 200,000 line breaks, so the expected text is 1,288,895
  // bytes. A runner that waited for the exit before reading would block on a full pipe.
  for (int i = 1; i <= 200000; ++i) {
    numbers += std::to_string(i) + '\n';
  }
  const struct {
    const char* script;
    // An empty string and nullopt compare as different, so the silent success case cannot pass on
    // a failed run.
    std::optional<std::string> expected;
  } cases[] = {
      {"large_output.sh", numbers},          // many pipe buffers' worth
      {"silent_success.sh", std::string()},  // nothing written is still an answer
      {"print_then_fail.sh", std::nullopt},
      {"stderr_noise.sh", "the answer\n"},
      {"does_not_exist.sh", std::nullopt},
      {"../hardware_lock_enabled.xml", std::nullopt},  // not executable
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(runProfiler(script(c.script), {}, 10s), c.expected);
  }
}

TEST(RunProfiler, PassesTheArgumentsExactly) {
  // Each of these would change if a shell parsed the command line: the space would split, the
  // empty argument would vanish, and the star, the variable and the semicolon would be
  // interpreted.
  const std::vector<std::string> arguments{
      "-xml", "SPHardwareDataType", "two words", "", "*", "$HOME", "; exit 1"};
  const auto output = runProfiler(script("print_arguments.sh"), arguments, 10s);
  ASSERT_TRUE(output);
  // The script's own path is expected first, ahead of the arguments, as the child's argument zero.
  std::vector<std::string> expected{script("print_arguments.sh")};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(splitAtNul(*output), expected);
}

TEST(RunProfiler, ChildSeesTheParentEnvironmentInEnglish) {
  // Both locale variables start with values other than the forced ones, so merely inheriting them
  // cannot satisfy the test.
  const ScopedVariable lang("LANG", "de_DE.UTF-8");
  const ScopedVariable all("LC_ALL", "C");
  // The value holds a line break and an equals sign, which is why env is asked for NUL-terminated
  // entries below.
  const ScopedVariable mine("VANTOREL_RUNNER_PROBE", "a b=c\nd");
  const auto output = runProfiler("/usr/bin/env", {"-0"}, 10s);
  ASSERT_TRUE(output);
  auto seen = splitAtNul(*output);

  std::vector<std::string> expected;
  // The scoped variables are still in force here, so the probe is part of the expected list.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    if (!text.starts_with("LANG=") && !text.starts_with("LC_ALL=")) {
      expected.push_back(text);
    }
  }
  expected.emplace_back("LANG=en_US.UTF-8");
  expected.emplace_back("LC_ALL=en_US.UTF-8");
  // Order does not matter, but sorted lists still differ on a duplicate, so a second LANG entry
  // next to the forced one would fail.
  std::sort(seen.begin(), seen.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
}

TEST(ProfilerEnvironment, ForcesTheLocaleAndKeepsTheRest) {
  // Both LANG entries go, not just the first. LC_ALLX and the bare LC_ALL stay, because a match
  // needs the full name followed by an equals sign. The rest keeps its order and the forced pair
  // comes last; the null pointer ends the array.
  const char* parent[] = {"LANG=de_DE.UTF-8", "HOME=/home/u",  "LANGUAGE=de",
                          "LC_ALL=C",         "LC_ALLX=1",     "LANG=fr_FR",
                          "LC_ALL",           "PATH=/usr/bin", nullptr};
  EXPECT_EQ(profilerEnvironment(parent),
            (std::vector<std::string>{"HOME=/home/u", "LANGUAGE=de", "LC_ALLX=1", "LC_ALL",
                                      "PATH=/usr/bin", "LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"}));
  // A null parent counts as an empty environment.
  EXPECT_EQ(profilerEnvironment(nullptr),
            (std::vector<std::string>{"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"}));
}

TEST(RunProfiler, StandardErrorReachesNeitherTheResultNorOurStandardError) {
  // Text still buffered from earlier would otherwise be flushed into the capture file and counted
  // as the child's.
  std::fflush(stderr);
  char path[] = "/tmp/vantorel-runner-stderr-XXXXXX";
  const int capture = ::mkstemp(path);
  ASSERT_GE(capture, 0);
  ::unlink(path);
  // Keeps the real standard error open so it can be put back before any expectation is checked.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(capture, STDERR_FILENO);
  const auto output = runProfiler(script("stderr_noise.sh"), {}, 10s);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  // The end offset equals the number of bytes written to the file. The file has no name any more
  // and lives until its descriptor is closed.
  const off_t captured = ::lseek(capture, 0, SEEK_END);
  ::close(capture);

  EXPECT_EQ(output, "the answer\n");
  EXPECT_EQ(captured, 0);
}

TEST(RunProfiler, ChildGetsNoOtherDescriptorOfOurs) {
  // Deliberately inheritable, at a number the shell does not use for itself.
  const int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  // dup2 leaves close-on-exec off on the copy, so descriptor 50 would survive into the child
  // unless the runner deals with it.
  ASSERT_EQ(::dup2(fd, 50), 50);
  ::close(fd);
  const auto output = runProfiler(
      "/bin/sh", {"-c", "if [ -e /proc/self/fd/50 ]; then echo open; else echo closed; fi"}, 10s);
  ::close(50);
  EXPECT_EQ(output, "closed\n");
}

TEST(RunProfiler, ChildStartsWithDefaultSignalHandling) {
  // A parent that ignores and blocks SIGTERM must not hand that on: the watchdog
  // relies on the child reacting to SIGTERM.
  struct sigaction ignore {};
  // An ignored signal stays ignored across exec, unlike one with a handler, which falls back to
  // the default; the blocked mask is kept as well.
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGTERM, &ignore, &previous), 0);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigset_t previousMask;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &previousMask), 0);
  const auto output =
      runProfiler("/bin/sh", {"-c", "grep -E '^Sig(Ign|Blk)' /proc/self/status"}, 10s);
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  ::sigaction(SIGTERM, &previous, nullptr);

  ASSERT_TRUE(output);
  std::istringstream lines(*output);
  std::string name;
  std::string mask;
  // Signal n is bit n - 1 in these masks: SIGTERM is 15, so the bit is 1 << 14, or 4000 in
  // hexadecimal.
  constexpr unsigned long long termBit = 1ull << (SIGTERM - 1);
  // Each line is a label and a hexadecimal mask with white space between them, so two extractions
  // consume one line. grep reports its own status, inherited through the shell.
  while (lines >> name >> mask) {
    SCOPED_TRACE(name);
    EXPECT_EQ(std::stoull(mask, nullptr, 16) & termBit, 0u);
  }
}

// The cases below wait for the watchdog. Their time bounds are wide on purpose: the
// lower ones show that nothing was signalled early, the upper ones only that the
// child did not run on to its end (its sleep lasts 60 s).
steady_clock::duration timed(const std::function<void()>& body) {
  // The steady clock keeps a change of the system time from distorting the measurement.
  const auto start = steady_clock::now();
  body();
  return steady_clock::now() - start;
}

TEST(RunProfilerWatchdog, ChildThatDiesOnTerminateAtTheLimit) {
  for (const char* name : {"hang.sh", "close_output_then_hang.sh"}) {
    SCOPED_TRACE(name);
    // Starts with a value so that nullopt below must come from the call and not from the
    // variable's initial state.
    std::optional<std::string> output = "unset";
    const auto took = timed([&] { output = runProfiler(script(name), {}, 0.5s); });
    EXPECT_EQ(output, std::nullopt);
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 30s);
  }
}

// Whether process `pid` is gone (or only a zombie waiting for its parent).
bool gone(pid_t pid) {
  return vantorel::testing::processGoneOrZombie(pid);
}

// Checks the process before the deadline, so at least one check happens however short the wait. It
// returns true as soon as the process is gone and sleeps 10 ms between checks.
bool eventuallyGone(pid_t pid, steady_clock::duration within = 10s) {
  const auto deadline = steady_clock::now() + within;
  while (!gone(pid)) {
    if (steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The pids the script wrote to `folder`, one file each.
std::vector<pid_t> pidsIn(const std::filesystem::path& folder) {
  std::vector<pid_t> pids;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    pid_t pid = 0;
    // A file that is empty or does not start with a number adds nothing, which the callers notice
    // through the expected count of one.
    if (in >> pid) {
      pids.push_back(pid);
    }
  }
  return pids;
}

TEST(RunProfilerWatchdog, OutputHeldByADescendantEndsTheRunAtTheLimitAndTheDescendantWithIt) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("vantorel-profiler-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Has to be set before the run, since the child learns the folder from its inherited
  // environment.
  const ScopedVariable runDir("VANTOREL_TEST_RUN_DIR", folder.c_str());
  std::optional<std::string> output = "unset";
  // Used to wait as long as the descendant lived (1000 s here).
  const auto took =
      timed([&] { output = runProfiler(script("output_kept_by_descendant.sh"), {}, 0.5s); });
  EXPECT_EQ(output, std::nullopt) << "the run did not end, so it gives no report";
  EXPECT_GE(took, 500ms);
  EXPECT_LT(took, 30s);
  const auto descendants = pidsIn(folder);
  // Without a recorded pid the check below would have nothing to look at, so the test stops here.
  ASSERT_EQ(descendants.size(), 1U);
  EXPECT_TRUE(eventuallyGone(descendants[0])) << "its process group was killed";
  std::filesystem::remove_all(folder);
}

// A profiler that leaves a process behind that is out of its process group, or whose
// parent has gone, or a plain background job: the run still answers, and the process
// is gone by then (polled for up to 30 s, to be fair to a loaded machine; it would sleep
// 1000 s).
TEST(RunProfiler, NothingTheProgramStartsOutlivesTheCall) {
  std::ifstream in(std::string(VANTOREL_FIXTURES_DIR) + "/profiler/hardware_lock_enabled.xml");
  // Reads the file byte for byte, white space included, because the output must match it exactly.
  const std::string enabled{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (const char* kind : {"setsid", "daemon", "background"}) {
    SCOPED_TRACE(kind);
    // The pid and the kind in the name keep pids from another test process or an earlier round out
    // of the count.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("vantorel-descendants-" + std::to_string(::getpid()) + "-" + kind);
    std::filesystem::create_directories(folder);
    const ScopedVariable runDir("VANTOREL_TEST_RUN_DIR", folder.c_str());
    const ScopedVariable which("VANTOREL_TEST_DESCENDANT", kind);
    EXPECT_EQ(runProfiler(script("leave_descendant.sh"), {}, 10s), enabled);
    const auto descendants = pidsIn(folder);
    ASSERT_EQ(descendants.size(), 1U);
    EXPECT_TRUE(eventuallyGone(descendants[0], 30s)) << "descendant " << descendants[0];
    std::filesystem::remove_all(folder);
  }
}

TEST(RunProfiler, OutputBeyondItsBoundIsNoReport) {
  std::optional<std::string> output = "unset";
  // The limit is twice the time allowed below, so a run ended by the watchdog would take at least
  // 60 s and fail.
  const auto took = timed([&] { output = runProfiler(script("flood_output.sh"), {}, 60s); });
  EXPECT_EQ(output, std::nullopt);
  EXPECT_LT(took, 30s) << "reading stopped at the bound, not at the time limit";
}

TEST(RunProfilerWatchdog, ChildThatIgnoresTerminateIsKilledAfterTheGrace) {
  std::optional<std::string> output = "unset";
  const auto took = timed([&] { output = runProfiler(script("ignore_term.sh"), {}, 0.5s); });
  EXPECT_EQ(output, std::nullopt);
  // The kill comes only after the limit and the grace have both passed. The cast rounds a fraction
  // of a millisecond down, so it cannot raise the bound above the real grace.
  EXPECT_GE(took, 500ms + duration_cast<milliseconds>(killGrace));
  EXPECT_LT(took, 30s);
}

TEST(RunProfilerWatchdog, ChildThatCatchesTerminateAndExitsZeroKeepsItsOutput) {
  // The exit status decides, not whether the watchdog stepped in: a child that answers SIGTERM by
  // exiting with zero still gives a report, including what it wrote after the signal.
  EXPECT_EQ(runProfiler(script("trap_term.sh"), {}, 0.5s), "started\nstopped early\n");
}

TEST(RunProfilerWatchdog, ChildThatEndsInTimeIsLeftAlone) {
  EXPECT_EQ(runProfiler("/bin/sh", {"-c", "sleep 0.2; echo done"}, 5s), "done\n");
}

TEST(RunProfilerWatchdog, MissingProgramFailsAtOnce) {
  std::optional<std::string> output = "unset";
  const auto took = timed([&] { output = runProfiler(script("does_not_exist.sh"), {}, 60s); });
  EXPECT_EQ(output, std::nullopt);
  EXPECT_LT(took, 30s);
}

TEST(RunProfilerWatchdog, CallsAtOnceDoNotWaitForEachOther) {
  // A leaked pipe end would keep the quick call reading until the slow child ends.
  std::optional<std::string> slow;
  std::thread slowCall([&] { slow = runProfiler(script("hang.sh"), {}, 5s); });
  // Gives the slow call time to get under way, so that the two runs overlap.
  std::this_thread::sleep_for(100ms);
  std::optional<std::string> quick;
  const auto took = timed([&] { quick = runProfiler(script("stderr_noise.sh"), {}, 10s); });
  // The other thread writes slow, so it may be read only after the join.
  slowCall.join();
  EXPECT_EQ(quick, "the answer\n");
  EXPECT_LT(took, 5s);
  EXPECT_EQ(slow, std::nullopt);
}

}  // namespace
}  // namespace vantorel::report
