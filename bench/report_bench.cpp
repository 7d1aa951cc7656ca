// Profiler output parsing on a generated 5 MB document (the size of a full report),
// beside expat's tokenizing of the same bytes with handlers that do nothing: the floor
// any reader over expat stands on. What the report's reader adds is the difference.
//
//   report_bench                          run the benchmarks
//   report_bench --write-document FILE    write the document and exit, for
//                                         bench/plistlib_floor.py, which
//                                         also runs BM_ParseProfilerOutput
#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "report/profiler_output.hpp"

namespace {

// Wraps already built XML in one section dict. The items go inside the array unchanged, so they
// must be complete elements, or the whole document stops being well formed.
std::string section(const std::string& dataType, const std::string& items) {
  return "\t<dict>\n\t\t<key>_dataType</key>\n\t\t<string>" + dataType +
         "</string>\n\t\t<key>_detailLevel</key>\n\t\t<integer>-1</integer>\n"
         "\t\t<key>_items</key>\n\t\t<array>\n" +
         items + "\t\t</array>\n\t</dict>\n";
}

// Builds one key and string pair for a plist dict. Nothing is escaped, so a key or value holding &
// or < would break the XML.
std::string str(const std::string& key, const std::string& value) {
  return "<key>" + key + "</key><string>" + value + "</string>\n";
}

// One round of the sections a full profiler run writes: the five the report reads,
// each with several entries, and an application list it skips, which is where most
// of a real output's bytes are.
std::string sections(int round) {
  // The round number goes into the serial number and the application names, so those differ
  // between rounds while the other sections repeat byte for byte.
  const std::string n = std::to_string(round);
  std::string out;
  out += section("SPHardwareDataType",
                 "<dict>\n" + str("_name", "hardware_overview") +
                     str("activation_lock_status", "activation_lock_enabled") +
                     str("chip_type", "Apple M2 Pro") + str("machine_model", "Mac14,10") +
                     str("machine_name", "MacBook Pro") + str("model_number", "MPHE3LL/A") +
                     str("serial_number", "C02XY1ZZQ6L" + n) + "</dict>\n");
  std::string gpus;
  // Four GPUs with three displays each give twelve display entries per round, nested one array
  // deeper than the GPUs. Only display 0 of each GPU is internal.
  for (int g = 0; g < 4; ++g) {
    gpus +=
        "<dict>\n" + str("_name", "kHW_AppleM2ProItem") + "<key>spdisplays_ndrvs</key><array>\n";
    for (int d = 0; d < 3; ++d) {
      gpus += "<dict>\n" + str("_name", "Display " + std::to_string(d)) +
              str("_spdisplays_pixels", "3456 x 2234") +
              str("_spdisplays_resolution", "1728 x 1117 @ 120.00Hz") +
              str("spdisplays_connection_type", d == 0 ? "spdisplays_internal" : "spdisplays_dp") +
              str("spdisplays_display_type", "spdisplays_built-in-liquid-retina-xdr") +
              str("spdisplays_main", "spdisplays_yes") + "</dict>\n";
    }
    gpus += "</array>\n" + str("sppci_cores", "19") + str("sppci_device_type", "spdisplays_gpu") +
            str("sppci_model", "Apple M2 Pro") + "</dict>\n";
  }
  out += section("SPDisplaysDataType", gpus);
  std::string drives;
  for (int d = 0; d < 4; ++d) {
    drives += "<dict>\n" + str("_name", "APPLE SSD AP1024Z") + str("detachable_drive", "no") +
              str("device_model", "APPLE SSD AP1024Z") + str("removable_media", "no") +
              "<key>size_in_bytes</key><integer>1000555581440</integer>\n" +
              str("smart_status", "Verified") + "</dict>\n";
  }
  // The drives sit in an _items array of the controller's dict, which is itself an entry of the
  // section's own _items array, so the same key occurs at two depths.
  out += section("SPNVMeDataType", "<dict>\n<key>_items</key><array>\n" + drives + "</array>\n" +
                                       str("_name", "Apple SSD Controller") + "</dict>\n");
  // Only the second interface, en0, lists its supported modes; awdl0 comes first and has a name
  // alone.
  out += section("SPAirPortDataType",
                 "<dict>\n<key>spairport_airport_interfaces</key><array>\n<dict>\n" +
                     str("_name", "awdl0") + "</dict>\n<dict>\n" + str("_name", "en0") +
                     str("spairport_supported_phymodes", "802.11 a/b/g/n/ac/ax") +
                     "</dict>\n</array>\n</dict>\n");
  out += section("SPPowerDataType",
                 "<dict>\n" + str("_name", "spbattery_information") +
                     "<key>sppower_battery_health_info</key><dict>\n"
                     "<key>sppower_battery_cycle_count</key><integer>143</integer>\n" +
                     str("sppower_battery_health", "Good") + "</dict>\n</dict>\n");
  std::string apps;
  for (int a = 0; a < 40; ++a) {
    const std::string name = "Application " + n + "." + std::to_string(a);
    apps += "<dict>\n" + str("_name", name) + str("arch_kind", "arch_arm_i64") +
            "<key>lastModified</key><date>2024-10-28T17:03:12Z</date>\n" +
            str("obtained_from", "identified_developer") +
            str("path", "/Applications/" + name + ".app") +
            "<key>signed_by</key><array><string>Developer ID Application: Example (ABCDE12345)"
            "</string><string>Developer ID Certification Authority</string>"
            "<string>Apple Root CA</string></array>\n" +
            str("version", "1.2." + std::to_string(a)) + "</dict>\n";
  }
  out += section("SPApplicationsDataType", apps);
  return out;
}

// Builds the text on the first call and returns the same string afterwards. It uses no clock or
// random value, so the benchmarks and a file written by another run get identical bytes.
const std::string& document() {
  static const std::string text = [] {
    constexpr std::size_t target = std::size_t{5} * 1024 * 1024;
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<array>\n";
    // The size is tested before each whole round, so the text ends a little above 5,242,880 bytes
    // instead of being cut inside an element. The closing tags come after that.
    for (int round = 0; out.size() < target; ++round) {
      out += sections(round);
    }
    return out + "</array>\n</plist>\n";
  }();
  return text;
}

// The document and the time stamp are obtained before the loop, so neither generating the text nor
// reading the clock is timed. Destroying each report is timed, as it goes out of scope within the
// iteration.
void BM_ParseProfilerOutput(benchmark::State& state) {
  const std::string& bytes = document();
  const auto readAt = std::chrono::system_clock::now();
  for (auto _ : state) {
    auto report = vantorel::report::parseProfilerOutput(bytes, readAt);
    benchmark::DoNotOptimize(report);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseProfilerOutput)->Unit(benchmark::kMillisecond);

// These must be registered although they are empty: expat makes no call for a handler that is not
// set, and the floor would then lack the cost of the callbacks.
void XMLCALL ignoreStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL ignoreEnd(void*, const XML_Char*) {}
void XMLCALL ignoreText(void*, const XML_Char*, int) {}

void BM_ExpatTokensOnly(benchmark::State& state) {
  const std::string& bytes = document();
  // XML_Parse takes its length as an int, and slices of 1,048,576 bytes fit easily. A document
  // just over 5 MiB takes five full slices and a short sixth.
  constexpr std::size_t slice = std::size_t{1} << 20;
  for (auto _ : state) {
    // A parser that has been given its final slice cannot take another document without a reset,
    // so each iteration creates and frees its own, and both are timed.
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetElementHandler(parser, ignoreStart, ignoreEnd);
    XML_SetCharacterDataHandler(parser, ignoreText);
    for (std::size_t pos = 0; pos < bytes.size(); pos += slice) {
      const std::size_t size = std::min(slice, bytes.size() - pos);
      // The last argument is 1 only for the slice that reaches the end, which lets expat report
      // elements left open. Tokens cut by a slice boundary are carried over by the parser.
      if (XML_Parse(parser, bytes.data() + pos, static_cast<int>(size),
                    pos + size == bytes.size() ? 1 : 0) != XML_STATUS_OK) {
        state.SkipWithError("the document is not well formed");
        // Leaves only the slice loop, so the parser is still freed below.
        break;
      }
    }
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ExpatTokensOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Handled before the benchmark library sees the arguments. Without a file name argc is 2, and
  // the benchmarks run instead.
  if (argc == 3 && std::strcmp(argv[1], "--write-document") == 0) {
    std::ofstream out(argv[2], std::ios::binary);
    out << document();
    // A file that could not be opened also ends up here, since the failed state persists through
    // the write. Flushing explicitly brings out late write errors, which the destructor would drop
    // silently.
    if (!out.flush()) {
      std::cerr << "report_bench: cannot write " << argv[2] << '\n';
      return 1;
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
