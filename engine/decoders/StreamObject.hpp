// What every decoder shares: the stream and info interfaces on one object,
// its tag list, and the interface members that only hand over to the
// decoder's own operations. A decoder derives as
//   class StreamX final : public StreamObject<StreamX>
// and provides
//   STREAM_ERR Open(const std::string& path);   // a throw refuses the file
//   void Close();
//   STREAM_ERR ReadData(void* buffer, int32_t bytes, int32_t* bytesRead);
//   STREAM_ERR Seek(int32_t value, SEEK_MODE mode);
// and the remaining members of both interfaces (its facts).
#pragma once

#include <string>

#include "engine/core/BstrText.hpp"
#include "engine/core/StreamContract.hpp"
#include "engine/core/StreamTags.hpp"
#include "mellix/mellix.h"
#include "platform/com/ComObject.hpp"

namespace engine {

template <class Derived>
class StreamObject : public com::Object<Derived, _ISoundStream, _ISoundInfo> {
public:
    HRESULT get_Info(_ISoundInfo** out) final {
        if (!out) return E_POINTER;
        *out = static_cast<_ISoundInfo*>(this);
        this->AddRef();
        return S_OK;
    }
    HRESULT get_Tags(_StreamTags** out) final {
        if (!out) return E_POINTER;
        *out = com::Ptr<_StreamTags>(tags_.get()).detach();
        return S_OK;
    }
    HRESULT OpenSource(BSTR Source, STREAM_ERR* result) final {
        if (!result) return E_POINTER;
        try {
            *result = Self().Open(FromBstr(Source));
        } catch (...) {  // out of memory on a hostile file: the file is refused
            Self().Close();
            *result = STREAM_INVALID_SOURCE;
        }
        return S_OK;
    }
    HRESULT CloseSource(STREAM_ERR* result) final {
        Self().Close();
        return ReturnValue(STREAM_OK, result);
    }
    HRESULT Read(intptr_t pBuffer, int32_t cBytes, int32_t* cBytesRead, STREAM_ERR* result) final {
        if (!result || !cBytesRead) return E_POINTER;
        try {
            *result = Self().ReadData(reinterpret_cast<void*>(pBuffer), cBytes, cBytesRead);
        } catch (...) {
            *cBytesRead = 0;
            *result = STREAM_READ_ERROR;
        }
        return S_OK;
    }
    HRESULT SeekTo(int32_t Value, SEEK_MODE* mode, STREAM_ERR* result) final {
        if (!result || !mode) return E_POINTER;
        try {
            *result = Self().Seek(Value, *mode);
        } catch (...) {
            *result = STREAM_READ_ERROR;
        }
        return S_OK;
    }

    static const com::DispatchTable& Dispatch() { return StreamContractDispatch(); }
    StreamTags& Tags() { return *tags_; }

protected:
    StreamObject() = default;

private:
    Derived& Self() { return static_cast<Derived&>(*this); }

    com::Ptr<StreamTags> tags_ = com::Make<StreamTags>();
};

}  // namespace engine
