// Late binding: a class's members listed once in a table serve GetIDsOfNames
// and Invoke. (Table builders are added next to this declaration.)
#pragma once

#include <vector>

#include "mellix/com.h"

namespace com {

using namespace mellix;

struct DispatchMember {
    const char* name;   // ASCII, matched without regard to case
    DISPID id;
    uint16_t kind;      // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
    // Calls the member on `self` (the class's default interface) with the
    // arguments in `params`; writes the result to `result` when not null.
    HRESULT (*invoke)(void* self, DISPPARAMS* params, VARIANT* result, uint32_t* argErr);
};

struct DispatchTable {
    std::vector<DispatchMember> members;
    static const DispatchTable& Empty() {
        static const DispatchTable t{};
        return t;
    }
};

HRESULT DispatchNames(const DispatchTable& table, char16_t** names, uint32_t count, DISPID* ids);
HRESULT DispatchInvoke(const DispatchTable& table, void* self, DISPID id, uint16_t flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* excep, uint32_t* argErr);

}  // namespace com
