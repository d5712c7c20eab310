/*
 * Turns a failed HRESULT into a run-time error number and text.
 */
#include "engine/core/RuntimeError.hpp"

namespace engine {

namespace {

const char* ControlErrorText(int32_t number) {
    switch (number) {
        case 5: return "Invalid procedure call or argument";
        case kErrOverflow: return "Overflow";
        case kErrOutOfMemory: return "Out of memory";
        case kErrSubscript: return "Subscript out of range";
        case 11: return "Division by zero";
        case 13: return "Type mismatch";
        case kErrInternal: return "Internal error";
        case kErrNoObject: return kTextNoObject;
        // Numbers without their own text, such as 1, share this one.
        default: return "Application-defined or object-defined error";
    }
}

const char* AutomationText(mellix::HRESULT hr) {
    switch (static_cast<uint32_t>(hr)) {
        case 0x80004001u: return "Automation error: not implemented";
        case 0x80004002u: return "Automation error: no such interface supported";
        case 0x80004003u: return "Automation error: invalid pointer";
        case 0x8007000Eu: return "Automation error: out of memory";
        case 0x80070057u: return "Automation error: the parameter is incorrect";
        case 0x8002000Bu: return "Automation error: invalid index";
        default: return "Automation error: unspecified error";
    }
}

}  // namespace

RuntimeError ErrorFromResult(mellix::HRESULT hr) {
    uint32_t code = static_cast<uint32_t>(hr);
    // Codes 0x800Axxxx are control errors whose low 16 bits are the number: 0x800A0009 gives 9,
    // Subscript out of range.
    if ((code & 0xFFFF0000u) == 0x800A0000u) {
        int32_t number = static_cast<int32_t>(code & 0xFFFFu);
        return {number, ControlErrorText(number)};
    }
    // Any other code keeps the HRESULT as its number, which is negative, so ReturnGuard passes it
    // back unchanged: 0x80004002 returns as itself with the no-interface text.
    return {hr, AutomationText(hr)};
}

}  // namespace engine
