// The creatable class named after the stream interface: it stands for the
// contract itself, so every member does nothing and answers zero, False, an
// empty list or no object.
#include "engine/core/Creatable.hpp"
#include "engine/core/StreamContract.hpp"
#include "platform/com/ComObject.hpp"

namespace engine {

using namespace mellix;

namespace {

class EmptySoundStream final : public com::Object<EmptySoundStream, _ISoundStream> {
public:
    HRESULT get_Info(_ISoundInfo** out) override { return ReturnValue<_ISoundInfo*>(nullptr, out); }
    HRESULT get_Extensions(SAFEARRAY** out) override { return ReturnExtensions({}, out); }
    HRESULT get_EndOfStream(VARIANT_BOOL* out) override { return ReturnBool(false, out); }
    HRESULT get_Seekable(VARIANT_BOOL* out) override { return ReturnBool(false, out); }
    HRESULT get_WFXPointer(intptr_t* out) override { return ReturnValue<intptr_t>(0, out); }
    HRESULT OpenSource(BSTR, STREAM_ERR* result) override { return ReturnValue(STREAM_OK, result); }
    HRESULT CloseSource(STREAM_ERR* result) override { return ReturnValue(STREAM_OK, result); }
    HRESULT Read(intptr_t, int32_t, int32_t* cBytesRead, STREAM_ERR* result) override {
        if (cBytesRead) *cBytesRead = 0;
        return ReturnValue(STREAM_OK, result);
    }
    HRESULT SeekTo(int32_t, SEEK_MODE*, STREAM_ERR* result) override { return ReturnValue(STREAM_OK, result); }
    static const com::DispatchTable& Dispatch() { return StreamContractDispatch(); }
};

}  // namespace

HRESULT CreateEmptySoundStream(const IID& riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    try {
        auto stream = com::Make<EmptySoundStream>();
        return stream->QueryInterface(riid, ppv);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace engine
