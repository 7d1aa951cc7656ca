/*
 * Turns saved profiler output into the report's JSON. The input is gathered whole in memory, from
 * the stream or through readFile, before the parser gets it, together with the current time. A
 * file that cannot be read therefore ends the command with nothing written to the output.
 */
#include "ctl/report_command.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <istream>
#include <iterator>
#include <optional>
#include <ostream>

#include "report/profiler_output.hpp"
#include "report/report_coding.hpp"

namespace vantorel::ctl {
namespace {

// The whole file, or the reason it cannot be read ("No such file or directory").
std::optional<std::string> readFile(const std::string& path, std::string& reason) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return std::nullopt;
  }
  std::string content;
  char buffer[64 * 1024];
  // A read may return fewer bytes than asked for, so the loop goes on until it gives 0, the end of
  // the file. One interrupted by a signal (EINTR) is tried again.
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // The reason is taken before the close, which may change errno.
      reason = std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return content;
}

}  // namespace

int runReport(const std::string& file, std::istream& in, std::ostream& out, std::ostream& err) {
  std::string output;
  if (file.empty() || file == "-") {
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      err << "vantorel-sensorsctl: cannot read standard input\n";
      return 1;
    }
  } else {
    std::string reason;
    auto content = readFile(file, reason);
    if (!content) {
      err << "vantorel-sensorsctl: cannot read " << file << ": " << reason << '\n';
      return 1;
    }
    output = std::move(*content);
  }
  const auto report = report::parseProfilerOutput(output, std::chrono::system_clock::now());
  out << report::encodeReport(report) << '\n';
  return 0;
}

}  // namespace vantorel::ctl
