#include "platform/dll/clsDLL.hpp"

#include <dlfcn.h>
#include <ffi.h>

#include <utility>
#include <vector>

namespace dll {

namespace {

ffi_type* IntegerType() { return sizeof(intptr_t) == 8 ? &ffi_type_sint64 : &ffi_type_sint32; }

ffi_abi AbiFor([[maybe_unused]] bool cdecl) {
#if defined(__i386__) && !defined(_WIN64)
    return cdecl ? FFI_SYSV : FFI_STDCALL;
#else
    return FFI_DEFAULT_ABI;
#endif
}

}  // namespace

ExportMissing::ExportMissing(std::string exportName)
    : std::runtime_error("Export missing!"), export_(std::move(exportName)) {}

clsDLL::clsDLL(clsDLL&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      cdecl_(other.cdecl_),
      load_error_(std::move(other.load_error_)) {}

clsDLL& clsDLL::operator=(clsDLL&& other) noexcept {
    if (this != &other) {
        UnloadDLL();
        handle_ = std::exchange(other.handle_, nullptr);
        cdecl_ = other.cdecl_;
        load_error_ = std::move(other.load_error_);
    }
    return *this;
}

// In a sanitized build the libraries stay mapped after their last handle is
// closed. The leak checker would otherwise report what a system library keeps
// for its whole life, from code it can no longer name; the race checker would
// take a library loaded again at the same address for the one unloaded.
#ifdef MELLIX_SANITIZED_BUILD
constexpr int kKeepLoaded = RTLD_NODELETE;
#else
constexpr int kKeepLoaded = 0;
#endif

bool clsDLL::LoadDLL(const std::string& name) {
    cdecl_ = false;
    UnloadDLL();
    load_error_.clear();
    handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | kKeepLoaded);
    if (!handle_) {
        const char* why = dlerror();
        load_error_ = why ? why : "cannot load " + name;
    }
    return handle_ != nullptr;
}

void clsDLL::UnloadDLL() {
    if (handle_) dlclose(std::exchange(handle_, nullptr));
}

void* clsDLL::Export(const std::string& name) const {
    return handle_ ? dlsym(handle_, name.c_str()) : nullptr;
}

intptr_t clsDLL::CallFunc(const std::string& fnc, std::span<const Arg> args) const {
    void* address = Export(fnc);
    if (!address) throw ExportMissing(fnc);
    return CallPointer(address, args, cdecl_);
}

intptr_t clsDLL::CallPointer(const void* function, std::span<const Arg> args, bool cdecl) {
    if (!function) return 0;
    // Calls run per decoded packet: short lists stay off the heap.
    constexpr size_t kInline = 16;
    ffi_type* inline_types[kInline];
    void* inline_values[kInline];
    std::vector<ffi_type*> heap_types;
    std::vector<void*> heap_values;
    ffi_type** types = inline_types;
    void** values = inline_values;
    if (args.size() > kInline) {
        heap_types.resize(args.size());
        heap_values.resize(args.size());
        types = heap_types.data();
        values = heap_values.data();
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const Arg& a = args[i];
        const bool real = a.kind() == Arg::Kind::Real;
        types[i] = real ? &ffi_type_double : IntegerType();
        // libffi only reads through these addresses; the span outlives the call.
        values[i] = real ? static_cast<void*>(const_cast<double*>(&a.RealRef()))
                         : static_cast<void*>(const_cast<intptr_t*>(&a.IntegerRef()));
    }
    ffi_cif cif;
    if (ffi_prep_cif(&cif, AbiFor(cdecl), static_cast<unsigned>(args.size()), IntegerType(), types) != FFI_OK)
        throw std::invalid_argument("libffi cannot describe this call");
    ffi_arg result = 0;  // at least as wide as the result register
    ffi_call(&cif, reinterpret_cast<void (*)()>(const_cast<void*>(function)), &result, values);
    return static_cast<intptr_t>(result);
}

}  // namespace dll
