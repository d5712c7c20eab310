// One decoded sample handed out by the reader: its bytes and their length.
#pragma once

#include <vector>

#include "platform/wmf/RefCounted.hpp"

namespace wmf {

class SampleBuffer final : public RefCounted<INSSBuffer> {
public:
    explicit SampleBuffer(std::vector<uint8_t> bytes)
        : bytes_(std::move(bytes)), length_(DWORD(bytes_.size())) {}

    HRESULT GetLength(DWORD* pdwLength) override;
    HRESULT SetLength(DWORD dwLength) override;
    HRESULT GetMaxLength(DWORD* pdwLength) override;
    HRESULT GetBuffer(BYTE** ppdwBuffer) override;
    HRESULT GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) override;

private:
    std::vector<uint8_t> bytes_;
    DWORD length_;
};

}  // namespace wmf
