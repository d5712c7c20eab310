// Keeps C++ exceptions inside the library and carries an error's text to a
// late-bound caller.
//
//   HRESULT Foo::Bar(int32_t* out) {
//       return com::Guard([&] { ...; return S_OK; });
//   }
//   return com::Fail(MakeControlError(5), "Can't open source file.");
//
// The text is kept per thread until the next member call through Invoke,
// which hands it to the caller's EXCEPINFO as the description.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "mellix/com.h"

namespace com {

using namespace mellix;

// Sets or clears the description of the failure the current member returns.
void SetErrorText(std::string_view utf8);
void ClearErrorText();
// Returns and clears the text (empty when none was set).
std::string TakeErrorText();

// Returns hr after setting the description a late-bound caller will see.
inline HRESULT Fail(HRESULT hr, std::string_view utf8) {
    SetErrorText(utf8);
    return hr;
}

// Runs body (returning HRESULT) and turns any exception into a result:
// E_OUTOFMEMORY for an allocation failure, E_FAIL with the exception's text otherwise.
template <class Body>
HRESULT Guard(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        try {
            SetErrorText(e.what());
        } catch (...) {
        }
        return E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace com
