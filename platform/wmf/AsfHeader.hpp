// The ASF header object: its attributes under the names and types a Windows
// Media reader reports, and whether the content is protected.
//
// Every walk is bounded by the bytes the header really has: an object smaller
// than its own header, one that runs past its parent, or a length past the
// end of its object ends the walk, keeping the attributes read before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wmf/WMInterfaces.hpp"
#include "platform/wmf/WmfBounds.hpp"

namespace wmf {

struct AsfAttribute {
    std::u16string name;  // without a terminating NUL
    WMT_ATTR_DATATYPE type = WMT_TYPE_BINARY;
    // As the reader hands it out: strings UTF-16LE with their NUL, BOOL and
    // DWORD 4 bytes, QWORD 8, WORD 2, GUID 16.
    std::vector<uint8_t> value;
    WORD stream = 0;  // 0 for the file
    WORD language = 0;
};

struct AsfHeader {
    std::vector<AsfAttribute> attributes;
    bool protected_content = false;  // a content encryption object is present
    bool complete = true;            // false when a damaged object ended the walk
};

// Parses the header object at the start of `bytes` (`size` of them, which may
// be less than the header claims). False when they do not begin with one.
bool ParseAsfHeader(const uint8_t* bytes, size_t size, AsfHeader& out);

// Reads the header object from the start of an open file, never more than the
// file holds, and parses it. S_OK, or NS_E_INVALID_DATA when the file is no
// ASF file.
HRESULT ReadAsfHeader(int fd, AsfHeader& out);

}  // namespace wmf
