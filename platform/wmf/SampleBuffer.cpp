/*
 * Serves the owned decoded bytes through the buffer interface; the reported length starts at the
 * full size, and SetLength may move it anywhere from 0 up to that size.
 */
#include "platform/wmf/SampleBuffer.hpp"

namespace wmf {

HRESULT SampleBuffer::GetLength(DWORD* pdwLength) {
    if (!pdwLength) return mellix::E_POINTER;
    *pdwLength = length_;
    return mellix::S_OK;
}

HRESULT SampleBuffer::SetLength(DWORD dwLength) {
    if (dwLength > bytes_.size()) return mellix::E_INVALIDARG;
    length_ = dwLength;
    return mellix::S_OK;
}

HRESULT SampleBuffer::GetMaxLength(DWORD* pdwLength) {
    if (!pdwLength) return mellix::E_POINTER;
    *pdwLength = DWORD(bytes_.size());
    return mellix::S_OK;
}

// bytes_ is never resized after construction, so this pointer stays valid as long as the buffer
// object does.
HRESULT SampleBuffer::GetBuffer(BYTE** ppdwBuffer) {
    if (!ppdwBuffer) return mellix::E_POINTER;
    *ppdwBuffer = bytes_.data();
    return mellix::S_OK;
}

HRESULT SampleBuffer::GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) {
    if (!ppdwBuffer || !pdwLength) return mellix::E_POINTER;
    *ppdwBuffer = bytes_.data();
    *pdwLength = length_;
    return mellix::S_OK;
}

}  // namespace wmf
