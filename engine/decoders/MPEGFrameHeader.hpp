// MPEG audio frame headers and the Xing (or Info) header of a first frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace engine {

// The fields of the four header bytes, one byte each.
struct MPEGFrameHeader {
    uint8_t bytes[4] = {};
    uint8_t version = 0;    // 0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1
    uint8_t layerBits = 0;  // 0 reserved, 1 layer III, 2 layer II, 3 layer I
    uint8_t protection = 0;
    uint8_t bitrateIndex = 0;
    uint8_t sampleRateIndex = 0;
    uint8_t padding = 0;
    uint8_t privateBit = 0;
    uint8_t channelMode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    uint8_t modeExtension = 0;
    uint8_t copyright = 0;
    uint8_t original = 0;
    uint8_t emphasis = 0;
};

MPEGFrameHeader DecodeFrameHeader(const uint8_t* b);

// Sync bits, a defined version, layer and sample rate, bitrate index not 15.
// Free format (bitrate index 0) passes.
bool IsValidFrameHeader(const MPEGFrameHeader& h);

// True when `h` could continue the stream that `first` began: same version,
// layer and sample rate, and a frame length of its own.
bool ContinuesStream(const MPEGFrameHeader& first, const MPEGFrameHeader& h);

int LayerNumber(const MPEGFrameHeader& h);      // 1..3; 0 for the reserved layer
int ChannelCount(const MPEGFrameHeader& h);     // 1 or 2
int32_t SampleRate(const MPEGFrameHeader& h);   // Hz; 0 when undefined
int32_t BitrateKbps(const MPEGFrameHeader& h);  // 0 for free format and index 15
int32_t SamplesPerFrame(const MPEGFrameHeader& h);
int32_t FrameLength(const MPEGFrameHeader& h);  // bytes; 0 when rate or bit rate is 0

struct XingInfo {
    bool found = false;
    uint32_t flags = 0;
    uint32_t frames = 0;
    uint32_t bytes = 0;
    std::array<uint8_t, 100> seekTable{};
    uint32_t quality = 0;
    bool cbr = false;  // an "Info" header: the encoder kept one bit rate
    bool HasSeekTable() const { return found && (flags & 4); }
};

// The Xing header of a frame's bytes (which begin with its frame header): a
// "Xing" or "Info" header (LAME's name for the same layout in a constant bit
// rate file) right after the side information, else the first "Xing"
// anywhere in the frame; all zero without one. Fields that would reach past
// the frame read as 0.
XingInfo ReadXingHeader(const uint8_t* frame, size_t length);

// Where a layer III frame's Xing or Info header sits: after the frame header,
// its checksum and the side information. 0 for other layers.
size_t XingHeaderOffset(const MPEGFrameHeader& h);

// True when a layer III frame carries an encoder's "Xing", "Info" or "VBRI"
// header where decoders look for it: a frame that they skip instead of playing.
bool IsInfoFrame(const MPEGFrameHeader& h, const uint8_t* frame, size_t length);

// The shortest and the longest frame the version, layer and sample rate of
// `h` allow (the lowest bit rate unpadded, the highest padded); 0 when `h`
// has no frame length of its own.
int32_t ShortestFrame(const MPEGFrameHeader& h);
int32_t LongestFrame(const MPEGFrameHeader& h);

}  // namespace engine
