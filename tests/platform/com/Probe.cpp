// Creates the test server's class the way a host does, with nothing but the
// public headers; the exit status tells the test what CoCreateInstance found:
// 0 created, 1 REGDB_E_CLASSNOTREG, 2 any other failure.
#include <cstdio>

#include "TestServer.hpp"
#include "mellix/com.h"

int main() {
    using namespace mellix;
    IDispatch* object = nullptr;
    HRESULT hr = CoCreateInstance(test::CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid,
                                  reinterpret_cast<void**>(&object));
    if (SUCCEEDED(hr)) {
        object->Release();
        return 0;
    }
    std::printf("CoCreateInstance: 0x%08X\n", unsigned(hr));
    return hr == REGDB_E_CLASSNOTREG ? 1 : 2;
}
