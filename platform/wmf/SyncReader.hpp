// The synchronous reader: opens an ASF file, reports its header attributes
// (IWMHeaderInfo3 on the same object) and hands out its audio decoded to PCM,
// one decoded block per sample, with time stamps in 100-ns units.
#pragma once

#include <memory>
#include <vector>

#include "platform/wmf/AsfHeader.hpp"
#include "platform/wmf/AudioDecoder.hpp"
#include "platform/wmf/OutputProps.hpp"
#include "platform/wmf/RefCounted.hpp"

namespace wmf {

// One object serves both interface families: QueryInterface from RefCounted hands out either base,
// and both work on the same decoder_ and header_. It starts with a reference count of 1, and every
// reading, range and output call needs a successful Open first.
class SyncReader final : public RefCounted<IWMSyncReader, IWMHeaderInfo3> {
public:
    // IWMSyncReader
    HRESULT Open(const WCHAR* pwszFilename) override;
    HRESULT Close() override;
    // Seeks the decoder to the sample nearest cnsStartTime; a nonzero duration bounds what
    // GetNextSample then delivers.
    HRESULT SetRange(QWORD cnsStartTime, LONGLONG cnsDuration) override;
    HRESULT SetRangeByFrame(WORD wStreamNum, QWORD qwFrameNumber, LONGLONG cFramesToRead) override;
    // wStreamNum must be 0; each call returns one decoded block at the current output width, cut
    // at the range end.
    HRESULT GetNextSample(WORD wStreamNum, INSSBuffer** ppSample, QWORD* pcnsSampleTime, QWORD* pcnsDuration,
                          DWORD* pdwFlags, DWORD* pdwOutputNum, WORD* pwStreamNum) override;
    HRESULT SetStreamsSelected(WORD cStreamCount, WORD* pwStreamNumbers,
                               WMT_STREAM_SELECTION* pSelections) override;
    HRESULT GetStreamSelected(WORD wStreamNum, WMT_STREAM_SELECTION* pSelection) override;
    HRESULT SetReadStreamSamples(WORD wStreamNum, BOOL fCompressed) override;
    HRESULT GetReadStreamSamples(WORD wStreamNum, BOOL* pfCompressed) override;
    HRESULT GetOutputSetting(DWORD dwOutputNum, const WCHAR* pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                             WORD* pcbLength) override;
    HRESULT SetOutputSetting(DWORD dwOutputNum, const WCHAR* pszName, WMT_ATTR_DATATYPE Type,
                             const BYTE* pValue, WORD cbLength) override;
    HRESULT GetOutputCount(DWORD* pcOutputs) override;
    HRESULT GetOutputProps(DWORD dwOutputNum, IWMOutputMediaProps** ppOutput) override;
    // Accepts only PCM at the stream's own rate and channel count, 16 or 8 bits.
    HRESULT SetOutputProps(DWORD dwOutputNum, IWMOutputMediaProps* pOutput) override;
    HRESULT GetOutputFormatCount(DWORD dwOutputNum, DWORD* pcFormats) override;
    HRESULT GetOutputFormat(DWORD dwOutputNum, DWORD dwFormatNum, IWMOutputMediaProps** ppProps) override;
    HRESULT GetOutputNumberForStream(WORD wStreamNum, DWORD* pdwOutputNum) override;
    HRESULT GetStreamNumberForOutput(DWORD dwOutputNum, WORD* pwStreamNum) override;
    HRESULT GetMaxOutputSampleSize(DWORD dwOutput, DWORD* pcbMax) override;
    HRESULT GetMaxStreamSampleSize(WORD wStream, DWORD* pcbMax) override;
    HRESULT OpenStream(IUnknown* pStream) override;

    // IWMHeaderInfo
    HRESULT GetAttributeCount(WORD wStreamNum, WORD* pcAttributes) override;
    HRESULT GetAttributeByIndex(WORD wIndex, WORD* pwStreamNum, WCHAR* pwszName, WORD* pcchNameLen,
                                WMT_ATTR_DATATYPE* pType, BYTE* pValue, WORD* pcbLength) override;
    HRESULT GetAttributeByName(WORD* pwStreamNum, const WCHAR* pszName, WMT_ATTR_DATATYPE* pType,
                               BYTE* pValue, WORD* pcbLength) override;
    // Every editing method below returns ReadOnly's error and changes nothing.
    HRESULT SetAttribute(WORD, const WCHAR*, WMT_ATTR_DATATYPE, const BYTE*, WORD) override {
        return ReadOnly();
    }
    HRESULT GetMarkerCount(WORD* pcMarkers) override;
    // There are no markers, so every index is out of range.
    HRESULT GetMarker(WORD, WCHAR*, WORD*, QWORD*) override { return mellix::E_INVALIDARG; }
    HRESULT AddMarker(const WCHAR*, QWORD) override { return ReadOnly(); }
    HRESULT RemoveMarker(WORD) override { return ReadOnly(); }
    HRESULT GetScriptCount(WORD* pcScripts) override;
    HRESULT GetScript(WORD, WCHAR*, WORD*, WCHAR*, WORD*, QWORD*) override { return mellix::E_INVALIDARG; }
    HRESULT AddScript(const WCHAR*, const WCHAR*, QWORD) override { return ReadOnly(); }
    HRESULT RemoveScript(WORD) override { return ReadOnly(); }
    // IWMHeaderInfo2
    HRESULT GetCodecInfoCount(DWORD* pcCodecInfos) override;
    HRESULT GetCodecInfo(DWORD, WORD*, WCHAR*, WORD*, WCHAR*, WMT_CODEC_INFO_TYPE*, WORD*, BYTE*) override {
        return mellix::E_INVALIDARG;
    }
    // IWMHeaderInfo3
    HRESULT GetAttributeCountEx(WORD wStreamNum, WORD* pcAttributes) override;
    HRESULT GetAttributeIndices(WORD wStreamNum, const WCHAR* pwszName, WORD* pwLangIndex, WORD* pwIndices,
                                WORD* pwCount) override;
    HRESULT GetAttributeByIndexEx(WORD wStreamNum, WORD wIndex, WCHAR* pwszName, WORD* pwNameLen,
                                  WMT_ATTR_DATATYPE* pType, WORD* pwLangIndex, BYTE* pValue,
                                  DWORD* pdwDataLength) override;
    HRESULT ModifyAttribute(WORD, WORD, WMT_ATTR_DATATYPE, WORD, const BYTE*, DWORD) override {
        return ReadOnly();
    }
    HRESULT AddAttribute(WORD, const WCHAR*, WORD*, WMT_ATTR_DATATYPE, WORD, const BYTE*, DWORD) override {
        return ReadOnly();
    }
    HRESULT DeleteAttribute(WORD, WORD) override { return ReadOnly(); }
    HRESULT AddCodecInfo(const WCHAR*, const WCHAR*, WMT_CODEC_INFO_TYPE, WORD, BYTE*) override {
        return ReadOnly();
    }

private:
    // A reader edits nothing.
    static HRESULT ReadOnly() { return NS_E_INVALID_REQUEST; }
    // The attributes a stream number selects: 0xFFFF all, otherwise those of that stream (0 the file's).
    std::vector<const AsfAttribute*> Select(WORD stream) const;
    // SampleOf rounds to the nearest sample at the decoder's rate and TimeOf truncates back; both
    // use the current decoder's rate, so they only make sense while a file is open.
    int64_t SampleOf(QWORD time) const;
    QWORD TimeOf(int64_t sample) const;

    // Owns the decoding position and the output sample width, which SetOutputProps and Open
    // change.
    AudioDecoder decoder_;
    // Parsed at Open and emptied at Close; the attribute calls read its list.
    AsfHeader header_;
    bool open_ = false;
    // The format GetOutputProps hands out, kept in step with the decoder's sample width.
    WaveFormatEx output_{};
    // Open and SetRangeByFrame reset it; only SetRange with a nonzero duration sets a bound.
    int64_t range_end_ = -1;  // the sample the range ends before; -1 to the end
};

}  // namespace wmf
