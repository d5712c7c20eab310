/*
 * Opens the source, reads its facts, converts it to PCM in bounded pulls, seeks by percent and
 * then by seconds, and closes it. Facts calls each info getter and discards the values. Pull stops
 * at end of stream, on a failed call or on an empty block. The converter lives in an inner scope,
 * so it is destroyed before CloseSource runs.
 */
#include "fuzz/support/PlayStream.hpp"

#include <vector>

#include "engine/core/BstrText.hpp"
#include "engine/output/PCMPreparator.hpp"

namespace fuzz {

namespace {

using namespace mellix;

// Enough blocks to reach the end of any input a fuzz run makes (inputs are
// at most a few hundred kilobytes, blocks half a second of output).
constexpr int kMaxBlocks = 64;
// After a seek the first blocks show whether the converter starts over cleanly.
constexpr int kBlocksAfterSeek = 2;

void Facts(_ISoundStream* stream) {
    com::Ptr<_ISoundInfo> info;
    // A failed call or a null info object leaves nothing to query.
    if (FAILED(stream->get_Info(info.put())) || !info) return;
    int32_t value = 0;
    int16_t small = 0;
    VARIANT_BOOL flag = VARIANT_FALSE;
    info->get_samplerate(&value);
    info->get_channels(&small);
    info->get_bitspersample(&small);
    info->get_Bitrate(&value);
    info->get_Duration(&value);
    info->get_position(&value);
    stream->get_EndOfStream(&flag);
    com::Ptr<_StreamTags> tags;
    if (SUCCEEDED(info->get_Tags(tags.put())) && tags) tags->get_TagCount(&value);
}

void Pull(engine::PCMPreparator& pcm, std::vector<uint8_t>& buffer, int blocks) {
    for (int block = 0; block < blocks && !pcm.EndOfStream(); ++block) {
        int32_t returned = 0;
        // A block of zero bytes ends the pull early, even before EndOfStream reports true.
        if (!pcm.GetSamples(buffer.data(), static_cast<int32_t>(buffer.size()), &returned) || returned == 0)
            break;
    }
}

void Seek(_ISoundStream* stream, engine::PCMPreparator& pcm, std::vector<uint8_t>& buffer, int32_t value,
          SEEK_MODE mode) {
    STREAM_ERR result = STREAM_OK;
    // Both the call and the stream status must succeed; otherwise the converter is left alone and
    // nothing is pulled.
    if (FAILED(stream->SeekTo(value, &mode, &result)) || result != STREAM_OK) return;
    pcm.ResetACM();
    Pull(pcm, buffer, kBlocksAfterSeek);
}

}  // namespace

void PlayStream(_ISoundStream* stream, const std::string& path) {
    BSTR source = engine::ToBstr(path);
    // Starts as an error, so a decoder that never writes the status counts as not opened.
    STREAM_ERR opened = STREAM_INVALID_SOURCE;
    stream->OpenSource(source, &opened);
    SysFreeString(source);
    if (opened != STREAM_OK) return;
    Facts(stream);
    {
        engine::PCMPreparator pcm;
        if (pcm.InitConversion(stream, nullptr, false)) {
            // Sized to the converter's destination size, which GetSamples receives as the most it
            // may fill per block.
            std::vector<uint8_t> buffer(static_cast<size_t>(pcm.DestinationSize()));
            Pull(pcm, buffer, kMaxBlocks);
            Seek(stream, pcm, buffer, 50, SEEK_PERCENT);
            Seek(stream, pcm, buffer, 1, SEEK_SECONDS);
            // Runs again after the seeks, so position is read at the place the last seek left it.
            Facts(stream);
        }
    }
    STREAM_ERR closed = STREAM_OK;
    stream->CloseSource(&closed);
}

}  // namespace fuzz
