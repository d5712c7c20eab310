// Calls into C libraries loaded at run time by name: dlopen/dlsym for the
// library and its exports, libffi for the call itself, so any number of
// arguments of the platform's C calling convention can be passed without a
// header of the library at build time.
//
//   dll::clsDLL vf;
//   if (!vf.LoadDLL("libvorbisfile.so.3")) ...      // the versioned soname, or a path
//   vf.IsCDECL(true);
//   intptr_t total = vf.CallFunc("ov_pcm_total", state, -1);          // one by one
//   std::vector<dll::Arg> args{state, 12.5};
//   vf.CallFunc("ov_time_seek", args);                                 // or as one array
//   vf.UnloadDLL();
//
// Arguments keep their kind: every integer, Boolean, enumeration and address
// travels as a pointer-sized integer (signed values sign-extended, unsigned
// ones zero-extended), and a float or double as a C double. A parameter the
// function declares as int, long, size_t or any pointer takes the integer
// kind; one it declares as double takes the real kind. Single-precision float
// parameters and variadic functions are not supported.
//
// The result is the whole pointer-sized integer result register, so 64-bit
// results (off_t, ogg_int64_t, pointers) arrive whole. A function declared to
// return int (32 bits) leaves the upper half undefined on x86-64: take
// static_cast<int32_t>(result). A function returning void gives an undefined
// value; one returning a real number cannot be called for its result.
//
// A call of an export that does not exist (or with no library loaded) throws
// ExportMissing (number 1, "Export missing!") and calls nothing.
//
// Calls may come from any thread; loading and unloading must not overlap
// calls through the same object.
//
// IsCDECL chooses between the caller-cleans C convention and the
// callee-cleans one. On x86-64 and every other 64-bit ABI there is only one C
// convention, so both values make the same call; on 32-bit x86 False selects
// stdcall.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace dll {

// The error a call of a missing export raises: number 1, "Export missing!".
class ExportMissing : public std::runtime_error {
public:
    static constexpr int32_t kNumber = 1;
    explicit ExportMissing(std::string exportName);
    int32_t number() const { return kNumber; }
    const std::string& exportName() const { return export_; }

private:
    std::string export_;
};

// One argument of a call.
class Arg {
public:
    enum class Kind { Integer, Real };

    template <class T>
    requires std::integral<T> || std::is_enum_v<T> Arg(T value) : integer_(static_cast<intptr_t>(value)) {}
    template <class T>
    Arg(T* address) : integer_(reinterpret_cast<intptr_t>(address)) {}
    Arg(std::nullptr_t) {}
    Arg(double value) : kind_(Kind::Real), real_(value) {}
    Arg(float value) : kind_(Kind::Real), real_(value) {}

    Kind kind() const { return kind_; }
    intptr_t integer() const { return integer_; }
    double real() const { return real_; }
    // Where the value lives, for the call machinery.
    const intptr_t& IntegerRef() const { return integer_; }
    const double& RealRef() const { return real_; }

private:
    Kind kind_ = Kind::Integer;
    intptr_t integer_ = 0;
    double real_ = 0;
};

// One library loaded at run time. Moving passes the library on; destroying
// the object unloads it.
class clsDLL {
public:
    clsDLL() = default;
    ~clsDLL() { UnloadDLL(); }
    clsDLL(clsDLL&& other) noexcept;
    clsDLL& operator=(clsDLL&& other) noexcept;
    clsDLL(const clsDLL&) = delete;
    clsDLL& operator=(const clsDLL&) = delete;

    // Resets IsCDECL to false, unloads a library held before, then loads
    // `name` (a soname such as "libogg.so.0", found on the system's library
    // path, or a path with a slash) with every symbol bound now. True when it
    // loaded; otherwise LoadError() says why.
    bool LoadDLL(const std::string& name);
    // Releases the library; harmless when none is held.
    void UnloadDLL();
    bool Loaded() const { return handle_ != nullptr; }
    const std::string& LoadError() const { return load_error_; }

    bool IsCDECL() const { return cdecl_; }
    void IsCDECL(bool value) { cdecl_ = value; }

    // The address of an export, or nullptr when it (or the library) is missing.
    void* Export(const std::string& name) const;

    // Calls export `fnc` with the arguments given one by one ...
    template <class... A>
    requires(std::is_constructible_v<Arg, A>&&...) intptr_t CallFunc(const std::string& fnc, A&&... args)
    const {
        const Arg list[sizeof...(A) + 1] = {Arg(std::forward<A>(args))..., Arg(0)};
        return CallFunc(fnc, std::span<const Arg>(list, sizeof...(A)));
    }
    // ... or as one array (a std::vector<Arg>, std::array<Arg, N> or span).
    intptr_t CallFunc(const std::string& fnc, std::span<const Arg> args) const;

    // Calls a function by its address (a method taken from an object's method
    // table, say) in the given convention; a null address calls nothing and
    // gives 0.
    static intptr_t CallPointer(const void* function, std::span<const Arg> args, bool cdecl = true);

private:
    void* handle_ = nullptr;
    bool cdecl_ = false;
    std::string load_error_;
};

}  // namespace dll
