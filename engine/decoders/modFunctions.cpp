#include "engine/decoders/modFunctions.hpp"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace engine {

int32_t LoWord(int32_t v) { return v & 0xFFFF; }
int32_t SecondByte(int32_t v) { return int32_t((uint32_t(v) >> 8) & 0xFF); }
int32_t LowByte(int32_t v) { return v & 0xFF; }
int32_t LowNibble(int32_t b) { return b & 0x0F; }
int32_t HighNibble(int32_t b) { return int32_t((uint32_t(b) >> 4) & 0x0F); }

// Logical shifts of the 32-bit pattern: bit 31 may be set by ShiftLeft and is
// never spread by ShiftRight. Shifts of 32 and more leave nothing.
int32_t ShiftLeft(int32_t v, int32_t n) {
    if (n <= 0) return v;
    if (n > 31) return 0;
    return int32_t(uint32_t(v) << n);
}

int32_t ShiftRight(int32_t v, int32_t n) {
    if (n < 1) return v;
    if (n > 31) return 0;
    return int32_t(uint32_t(v) >> n);
}

namespace {

// Half-even rounding that does not depend on the floating-point environment.
double RoundHalfEvenExact(double x) {
    const double floor_x = std::floor(x);
    const double diff = x - floor_x;
    if (diff < 0.5) return floor_x;
    if (diff > 0.5) return floor_x + 1.0;
    return std::fmod(floor_x, 2.0) == 0.0 ? floor_x : floor_x + 1.0;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

uint32_t HexValue(const std::string& digits) {
    uint32_t value = 0;
    for (char c : digits) {
        const char* at = std::strchr(kHexDigits, c);
        value = value << 4 | uint32_t(at ? at - kHexDigits : 0);
    }
    return value;
}

}  // namespace

int64_t RoundHalfEven(double x) {
    if (std::isnan(x)) return 0;
    const double r = RoundHalfEvenExact(x);
    if (r >= 9223372036854775807.0) return INT64_MAX;
    if (r <= -9223372036854775808.0) return INT64_MIN;
    return int64_t(r);
}

std::string HexOfDouble(double x) {
    if (!std::isfinite(x)) return "";
    if (x == 0) return "00";
    std::string reversed;  // digits from the low end
    if (x < 2147483648.0) {
        // A Long: negative values show their 32-bit pattern; past the range of
        // a Long there is no text.
        const int64_t r = RoundHalfEven(x);
        if (r > INT32_MAX || r < INT32_MIN) return "";
        uint32_t v = uint32_t(int32_t(r));
        do {
            reversed.push_back(kHexDigits[v & 0xF]);
            v >>= 4;
        } while (v);
    } else {
        // Digit by digit; every step is exact in a double.
        for (double v = RoundHalfEvenExact(x); v > 0;) {
            const double q = std::floor(v / 16.0);
            reversed.push_back(kHexDigits[int(v - 16.0 * q)]);
            v = q;
        }
    }
    if (reversed.size() % 2) reversed.push_back('0');
    return std::string(reversed.rbegin(), reversed.rend());
}

Int64Halves DoubleToInt64(double x) {
    const std::string hex = HexOfDouble(x);
    if (hex.empty() || hex.size() > 16) return {};  // outside the range of 64 bits
    const std::string padded = PadLeft(hex, 16);
    return Int64Halves{int32_t(HexValue(padded.substr(8))), int32_t(HexValue(padded.substr(0, 8)))};
}

std::string PadLeft(const std::string& text, size_t n) {
    if (text.size() > n) throw std::length_error("PadLeft: text longer than the width");
    return std::string(n - text.size(), '0') + text;
}

std::string CutAtNul(const std::string& text) {
    const auto nul = text.find('\0');
    return nul == std::string::npos ? text : text.substr(0, nul);
}

int32_t CountBackslashes(const std::string& text) {
    int32_t count = 0;
    for (char c : text) count += c == '\\';
    return count;
}

kernel::OSVERSIONINFO GetOSVersion() {
    kernel::OSVERSIONINFO info{};
    info.dwOSVersionInfoSize = 148;
    kernel::GetVersionExA(&info);
    return info;
}

bool SetThreadPriority(int priority) { return kernel::SetThreadPriority(priority); }

}  // namespace engine
