#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::history {

// How the store writes a list of whole numbers (fan speeds; a minute's lowest, mean and
// highest of each fan) into one BLOB: each number as a zigzag varint, so that a speed of a
// few thousand rpm takes two bytes. A year of minute rows stays small this way.
std::string encodeIntegers(std::span<const std::int64_t> values);
// Absent when the bytes end inside a number or a number does not fit 64 bits.
std::optional<std::vector<std::int64_t>> decodeIntegers(std::string_view bytes);

// Temperatures of folded rows are kept in tenths of a degree, the reader's own precision.
std::int64_t toTenths(double celsius);
double fromTenths(std::int64_t tenths);

}  // namespace vantorel::history
