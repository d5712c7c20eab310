// The library's one export: a new synchronous reader.
#include <new>

#include "platform/wmf/SyncReader.hpp"

extern "C" __attribute__((visibility("default"))) wmf::HRESULT WMCreateSyncReader(
    wmf::IUnknown* /*pUnkCert*/, wmf::DWORD /*dwRights*/, wmf::IWMSyncReader** ppSyncReader) {
    if (!ppSyncReader) return mellix::E_POINTER;
    *ppSyncReader = new (std::nothrow) wmf::SyncReader();
    return *ppSyncReader ? mellix::S_OK : mellix::E_OUTOFMEMORY;
}
