/*
 * Keeps a text registry of lines, each pairing a class GUID with the absolute path of its library.
 * A registration or removal takes an exclusive flock on a sibling .lock file, reads the registry
 * and keeps every line that is not about the given classes. It then appends the new lines and
 * replaces the file by writing a temporary copy, syncing it and renaming it over the old one.
 * ModulePath finds the library that holds an address.
 */
#include "platform/com/ClassRegistry.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/com/Guard.hpp"

namespace com {

namespace {

// An owned file descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    int get() const { return fd_; }
    bool Close() {
        if (fd_ < 0) return true;
        bool ok = ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_;
};

// Creates every missing folder of `dir`.
bool MakeDirs(const std::string& dir) {
    // Each prefix ending before a '/', and then the whole path, is created in turn: "/a/b" tries
    // "/a", then "/a/b"; starting at 1 skips the empty prefix of an absolute path.
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') continue;
        std::string part = dir.substr(0, i);
        // mkdir also reports EEXIST for a path that is not a folder, so the final stat confirms a
        // folder.
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The registry holds a few lines; anything larger is not ours to rewrite.
constexpr size_t kMaxRegistryBytes = 1 << 20;

bool ReadAll(const std::string& path, std::string* text) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // A missing registry reads as an empty one.
    if (fd.get() < 0) return errno == ENOENT;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text->append(buf, size_t(n));
        if (text->size() > kMaxRegistryBytes) return false;
    }
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes ends the loop as a failure.
        if (n <= 0) return false;
        text.remove_prefix(size_t(n));
    }
    return true;
}

bool Listed(std::span<const CLSID> classes, const GUID& id) {
    for (const CLSID& c : classes)
        if (c == id) return true;
    return false;
}

// Rewrites the registry without the lines of `classes`, then with `added`.
HRESULT Rewrite(std::span<const CLSID> classes, const std::string& added) {
    const std::string file = detail::ClassRegistryFile();
    if (file.empty()) return SELFREG_E_CLASS;
    const std::string dir = file.substr(0, file.rfind('/'));
    if (!MakeDirs(dir)) return SELFREG_E_CLASS;

    // The lock is held on its own file because the rename below swaps the registry's inode, and a
    // lock on that inode would not hold back the next writer.
    Fd lock(::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.get() < 0) return SELFREG_E_CLASS;
    while (::flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR) return SELFREG_E_CLASS;

    std::string old_text, new_text;
    if (!ReadAll(file, &old_text)) return SELFREG_E_CLASS;
    for (size_t pos = 0; pos < old_text.size();) {
        size_t end = old_text.find('\n', pos);
        if (end == std::string::npos) end = old_text.size();
        std::string_view line(old_text.data() + pos, end - pos);
        pos = end + 1;
        GUID id;
        std::string_view path;
        // Blank lines are dropped, lines that do not parse are kept, and a last line without a
        // break gains one.
        if (line.empty()) continue;
        if (detail::ParseRegistryLine(line, &id, &path) && Listed(classes, id)) continue;
        new_text.append(line).push_back('\n');  // other classes' lines stay as they are
    }
    new_text += added;

    // mkostemp replaces the X's in place and creates the file 0600; fchmod makes it 0644 like the
    // registry it replaces.
    std::string temp = file + ".XXXXXX";
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) return SELFREG_E_CLASS;
    bool ok = ::fchmod(out.get(), 0644) == 0 && WriteAll(out.get(), new_text) && ::fsync(out.get()) == 0;
    // The result of close is checked because it can report a failed write; on any failure the
    // temporary file is removed and the registry is left as it was.
    ok = out.Close() && ok;
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

}  // namespace

// The path of the loaded object that contains address, resolved through symbolic links; empty when
// dladdr or realpath fails.
std::string ModulePath(const void* address) {
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname || !info.dli_fname[0]) return {};
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(info.dli_fname, nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

HRESULT RegisterClasses(std::span<const CLSID> classes, const std::string& library) {
    return Guard([&]() -> HRESULT {
        // One line per class: the path cannot carry a line break or be relative.
        if (library.empty() || library[0] != '/' || library.find('\n') != std::string::npos)
            return SELFREG_E_CLASS;
        std::string added;
        // Lines for these classes are removed first, so registering again replaces them rather
        // than adding duplicates.
        for (const CLSID& c : classes) added += detail::FormatGuid(c) + " " + library + "\n";
        return Rewrite(classes, added);
    });
}

HRESULT UnregisterClasses(std::span<const CLSID> classes) {
    // Removal is a rewrite that adds nothing.
    return Guard([&] { return Rewrite(classes, {}); });
}

}  // namespace com
