// Bit, byte and text helpers, the version query and the priority setter.
#pragma once

#include <cstdint>
#include <string>

#include "platform/kernel/Kernel.hpp"

namespace engine {

int32_t LoWord(int32_t v);
int32_t SecondByte(int32_t v);
int32_t LowByte(int32_t v);
int32_t LowNibble(int32_t b);
int32_t HighNibble(int32_t b);
int32_t ShiftLeft(int32_t v, int32_t n);
int32_t ShiftRight(int32_t v, int32_t n);
struct Int64Halves {
    int32_t low = 0;
    int32_t high = 0;
};
Int64Halves DoubleToInt64(double x);
std::string HexOfDouble(double x);
std::string PadLeft(const std::string& text, size_t n);  // throws std::length_error if longer
std::string CutAtNul(const std::string& text);
int32_t CountBackslashes(const std::string& text);
kernel::OSVERSIONINFO GetOSVersion();
// Best effort on the calling thread; false when the system kept the old priority.
bool SetThreadPriority(int priority);
// Rounds to the nearest integer, halves to the even neighbour.
int64_t RoundHalfEven(double x);

}  // namespace engine
