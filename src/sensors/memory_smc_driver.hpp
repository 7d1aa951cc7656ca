#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sensors/smc_driver.hpp"

namespace vantorel::sensors {

// A controller held in memory: a key table of typed values answering commands 5, 8 and
// 9 like the hardware. Used by tests and benchmarks; it records every call it answers.
class MemorySMCDriver : public SMCDriver {
 public:
  struct Entry {
    std::string typeName;             // four characters, e.g. "flt "
    std::vector<std::uint8_t> bytes;  // the value bytes; their count is the key's size
  };

  struct Call {
    std::uint8_t command = 0;
    std::string key;  // unpacked keyCode of the request (empty for command 8)
    std::uint32_t keyIndex = 0;
  };

  // Keys listed by command 8 in byte order of their names, like a real key table.
  void set(const std::string& key, Entry entry);
  void setFloat(const std::string& key, float value);           // "flt ", little-endian
  void setUInt8(const std::string& key, std::uint8_t value);    // "ui8 "
  void setUInt32(const std::string& key, std::uint32_t value);  // "ui32", big-endian
  void erase(const std::string& key);

  // Keys whose reads fail with a non-zero `result` while still listed in the table.
  void failReads(const std::string& key) { failing_[key] = true; }

  int callStructMethod(std::uint32_t selector, const SMCCallBlock& input,
                       SMCCallBlock& output) override;

  const std::vector<Call>& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }

 private:
  std::map<std::string, Entry> table_;
  std::map<std::string, bool> failing_;
  std::vector<Call> calls_;
};

}  // namespace vantorel::sensors
