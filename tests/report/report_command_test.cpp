/*
 * Runs the report command on in-memory streams and checks its exit code, its output and its error
 * text. Profiler fixtures go in as a file or as standard input, and the printed JSON is decoded
 * and compared with a stored report once the read times are aligned.
 */
#include "ctl/report_command.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "report/report_coding.hpp"
#include "report_printing.hpp"

namespace vantorel::ctl {
namespace {

// The trailing slash lets names be appended directly; the folder itself also serves as an
// unreadable input below.
const std::string fixtures = std::string(VANTOREL_FIXTURES_DIR) + "/profiler/";

// A file that cannot be opened yields an empty string, which then fails to decode.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The printed report, with its read time taken from the expected one so the two
// compare on everything else.
report::HardwareReport printedAs(const std::string& printed, const report::HardwareReport& like) {
  EXPECT_TRUE(printed.ends_with("\n"));
  auto decoded = report::decodeReport(printed);
  EXPECT_TRUE(decoded) << printed;
  // EXPECT_TRUE does not stop the function, and ASSERT_TRUE cannot be used in one that returns a
  // value, so the empty case leaves here before the dereference.
  if (!decoded) {
    return {};
  }
  // Both times move by the same amount, so the gap between them is still compared. If the battery
  // was read at the report's own time, it lands exactly on the expected read time.
  const auto shift = like.readAt - decoded->readAt;
  decoded->readAt += shift;
  if (decoded->batteryConditionReadAt) {
    *decoded->batteryConditionReadAt += shift;
  }
  return *decoded;
}

TEST(ReportCommand, PrintsTheReportOfAFileOrOfStandardInput) {
  const auto expected = report::decodeReport(readAll(fixtures + "macbook_pro.json"));
  ASSERT_TRUE(expected);
  for (const bool fromStdin : {false, true}) {
    SCOPED_TRACE(fromStdin ? "stdin" : "file");
    // In the file case the input stream is empty, so the facts can only have come from the file.
    std::istringstream in(fromStdin ? readAll(fixtures + "macbook_pro.xml") : "");
    std::ostringstream out;
    std::ostringstream err;
    const std::string file = fromStdin ? "-" : fixtures + "macbook_pro.xml";
    EXPECT_EQ(runReport(file, in, out, err), 0);
    EXPECT_EQ(printedAs(out.str(), *expected), *expected);
    EXPECT_EQ(err.str(), "");
  }
}

TEST(ReportCommand, InputThatIsNoProfilerOutputGivesAReportWithoutFacts) {
  std::istringstream in("not a property list");
  std::ostringstream out;
  std::ostringstream err;
  // An empty file name selects the input stream, just as "-" does.
  EXPECT_EQ(runReport("", in, out, err), 0);
  report::HardwareReport empty;
  EXPECT_EQ(printedAs(out.str(), empty), empty);
}

TEST(ReportCommand, UnreadableFileIsAnError) {
  // On Linux a folder can be opened for reading and fails only at the read itself, so both steps
  // need checking.
  for (const std::string& file : {fixtures + "no_such_output.xml", fixtures}) {
    SCOPED_TRACE(file);
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(runReport(file, in, out, err), 1);
    EXPECT_EQ(out.str(), "");
    // Only the start is compared, since the reason that follows depends on the system.
    EXPECT_TRUE(err.str().starts_with("vantorel-sensorsctl: cannot read " + file + ": "))
        << err.str();
  }
}

}  // namespace
}  // namespace vantorel::ctl
