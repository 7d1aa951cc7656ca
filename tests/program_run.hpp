#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vantorel::testing {

// What a program run printed and how it ended.
struct ProgramRun {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs `command` through /bin/sh, the way a user types it, with standard input from
// /dev/null, and collects both output streams.
inline ProgramRun runProgram(const std::string& command) {
  ProgramRun run;
  std::string errFile = (std::filesystem::temp_directory_path() / "vantorel-run-XXXXXX").string();
  const int errFd = ::mkstemp(errFile.data());
  if (errFd < 0) {
    return run;
  }
  ::close(errFd);
  const std::string full = "(" + command + ") </dev/null 2>'" + errFile + "'";
  if (FILE* pipe = ::popen(full.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
      run.out.append(buffer.data(), n);
    }
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::ifstream in(errFile);
  std::ostringstream text;
  text << in.rdbuf();
  run.err = text.str();
  std::filesystem::remove(errFile);
  return run;
}

}  // namespace vantorel::testing
