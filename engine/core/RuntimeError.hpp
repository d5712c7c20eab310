// Run-time errors inside the engine: a number and a text, like the errors a
// guarded player method reports with its prefix. They never leave an
// interface method as exceptions: guards turn them into events or results.
#pragma once

#include <new>
#include <stdexcept>
#include <string>

#include "mellix/com.h"

namespace engine {

struct RuntimeError {
    int32_t number;
    std::string text;
};

constexpr int32_t kErrOverflow = 6;
constexpr int32_t kErrOutOfMemory = 7;
constexpr int32_t kErrSubscript = 9;
constexpr int32_t kErrInternal = 51;
constexpr int32_t kErrNoObject = 91;
inline constexpr const char* kTextNoObject = "Object variable or With block variable not set";

// The error a failed call stands for: a control error keeps its own number,
// any other failure code is reported as an automation error with that code.
RuntimeError ErrorFromResult(mellix::HRESULT hr);

inline void Check(mellix::HRESULT hr) {
    if (mellix::FAILED(hr)) throw ErrorFromResult(hr);
}

inline void RequireObject(const void* object) {
    if (!object) throw RuntimeError{kErrNoObject, kTextNoObject};
}

// Runs body; a run-time error comes back as a failure result for the caller.
template <class Body>
mellix::HRESULT ReturnGuard(Body&& body) {
    try {
        body();
        return mellix::S_OK;
    } catch (const RuntimeError& e) {
        return e.number < 0 ? e.number : mellix::MakeControlError(e.number);
    } catch (const std::bad_alloc&) {
        return mellix::E_OUTOFMEMORY;
    } catch (...) {
        return mellix::E_FAIL;
    }
}

}  // namespace engine
