// Test audio whose every frame names its own index, so what comes out shows
// exactly which frames were played, dropped or repeated.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace outtest {

// 16-bit stereo: frame i holds i + 1 split into 15-bit halves (left low,
// right high); silence reads as 0.
inline std::vector<uint8_t> CountingStereo16(size_t frames, size_t first = 0) {
    std::vector<uint8_t> data(frames * 4);
    for (size_t i = 0; i < frames; ++i) {
        const uint32_t n = static_cast<uint32_t>(first + i + 1);
        const int16_t left = static_cast<int16_t>(n & 0x7FFF), right = static_cast<int16_t>(n >> 15);
        std::memcpy(&data[i * 4], &left, 2);
        std::memcpy(&data[i * 4 + 2], &right, 2);
    }
    return data;
}

// The frame numbers of 16-bit stereo bytes made by CountingStereo16 (0 = silence).
inline std::vector<uint32_t> FrameNumbers(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> numbers(bytes.size() / 4);
    for (size_t i = 0; i < numbers.size(); ++i) {
        int16_t left, right;
        std::memcpy(&left, &bytes[i * 4], 2);
        std::memcpy(&right, &bytes[i * 4 + 2], 2);
        numbers[i] = static_cast<uint32_t>(left) | (static_cast<uint32_t>(right) << 15);
    }
    return numbers;
}

// The index of the first frame that breaks the run first, first + 1, ...
// over [from, to); `to` when there is none.
inline size_t FirstBreak(const std::vector<uint32_t>& numbers, size_t from, size_t to, uint32_t first) {
    for (size_t i = from; i < to && i < numbers.size(); ++i)
        if (numbers[i] != first + (i - from)) return i;
    return to;
}

}  // namespace outtest
