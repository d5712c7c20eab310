// Runs the mellix program as a user does: a child process with its output in
// files, a deadline after which it is killed, and its exit recorded exactly
// (a status, or the signal that ended it). Also reads the WAV files it takes
// and writes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestMedia.hpp"

extern char** environ;

namespace clitest {

inline const std::string kMellix = MELLIX_BINARY_DIR "/bin/mellix";

// The command that runs mellix with its memory capped at 1 GiB, so a runaway
// allocation fails loudly instead of swapping: an address-space limit, or in
// a sanitized build (which reserves terabytes of shadow memory at start, so
// no such limit fits it) the sanitizer's own cap on a single request.
inline std::vector<std::string> CappedMellix() {
#ifdef MELLIX_SANITIZED_BUILD
    const char* options = std::getenv("ASAN_OPTIONS");
    return {"env", std::string("ASAN_OPTIONS=") + (options ? options : "") + ":max_allocation_size_mb=1024",
            kMellix};
#else
    return {"prlimit", "--as=1073741824", "--", kMellix};
#endif
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
    int status = -1;  // exit status, -1 when a signal ended the program
    int signal = 0;   // the signal that ended it, 0 when it exited
    bool timed_out = false;
    std::string out, err;

    std::string Describe() const {
        std::ostringstream s;
        if (timed_out) s << "timed out; ";
        if (signal != 0) s << "killed by signal " << signal << " (" << strsignal(signal) << "); ";
        s << "status " << status << "\n--- stdout:\n"
          << out.substr(0, 2000) << "--- stderr:\n"
          << err.substr(0, 2000);
        return s.str();
    }
};

// One running program; stdout and stderr go to files in a folder of its own.
class Child {
public:
    explicit Child(std::vector<std::string> argv) {
        out_path_ = dir_.File("stdout");
        err_path_ = dir_.File("stderr");
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool Started() const { return pid_ > 0 || done_; }
    void Signal(int sig) {
        if (pid_ > 0) ::kill(pid_, sig);
    }
    std::string OutSoFar() const { return ReadText(out_path_); }

    // Waits until the program writes something on stdout or ends.
    bool WaitForOutput(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!OutSoFar().empty()) return true;
            if (Poll()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Waits for the end, killing the program at the deadline.
    Outcome Wait(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!Poll()) {
            if (std::chrono::steady_clock::now() > deadline) {
                outcome_.timed_out = true;
                ::kill(pid_, SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        outcome_.out = ReadText(out_path_);
        outcome_.err = ReadText(err_path_);
        return outcome_;
    }

private:
    // True once the program has ended.
    bool Poll() {
        if (done_) return true;
        if (pid_ <= 0) {
            done_ = true;
            outcome_.status = 127;
            return true;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        done_ = true;
        if (WIFSIGNALED(status))
            outcome_.signal = WTERMSIG(status);
        else
            outcome_.status = WEXITSTATUS(status);
        return true;
    }

    testmedia::TempDir dir_;
    std::string out_path_, err_path_;
    pid_t pid_ = -1;
    bool done_ = false;
    Outcome outcome_;
};

// mellix with these arguments, to its end (20 s at most).
inline Outcome RunMellix(std::vector<std::string> args,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    args.insert(args.begin(), kMellix);
    return Child(std::move(args)).Wait(limit);
}

// The facts of a WAV file that the player's arithmetic uses, and its samples
// when they are 16-bit PCM.
struct WavFile {
    uint16_t tag = 0, channels = 0, block_align = 0, bits = 0, samples_per_block = 0;
    uint32_t rate = 0, avg_bytes = 0, data_bytes = 0;
    std::vector<int16_t> samples;
};

inline uint32_t Le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Reads the "fmt " and "data" chunks; nullopt when either is missing.
inline std::optional<WavFile> ReadWav(const std::string& path) {
    const std::vector<uint8_t> bytes = testmedia::ReadAll(path);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(&bytes[8], "WAVE", 4) != 0)
        return std::nullopt;
    WavFile wav;
    bool have_fmt = false, have_data = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint8_t* chunk = &bytes[at];
        const size_t size = Le(chunk + 4, 4), body = at + 8;
        const size_t available = std::min(size, bytes.size() - body);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && available >= 16) {
            wav.tag = uint16_t(Le(chunk + 8, 2));
            wav.channels = uint16_t(Le(chunk + 10, 2));
            wav.rate = Le(chunk + 12, 4);
            wav.avg_bytes = Le(chunk + 16, 4);
            wav.block_align = uint16_t(Le(chunk + 20, 2));
            wav.bits = uint16_t(Le(chunk + 22, 2));
            if (available >= 20) wav.samples_per_block = uint16_t(Le(chunk + 26, 2));
            have_fmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            wav.data_bytes = uint32_t(available);
            if (have_fmt && wav.tag == 1 && wav.bits == 16) {
                wav.samples.resize(available / 2);
                std::memcpy(wav.samples.data(), chunk + 8, wav.samples.size() * 2);
            }
            have_data = true;
        }
        at = body + size + (size & 1);
    }
    if (!have_fmt || !have_data) return std::nullopt;
    return wav;
}

// Signed 16-bit little-endian samples of a raw file.
inline std::vector<int16_t> ReadRaw16(const std::string& path) {
    const std::vector<uint8_t> bytes = testmedia::ReadAll(path);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The player's rounding: to the nearest integer, halves to the even neighbour.
inline int64_t RoundHalfEven(double v) { return int64_t(std::nearbyint(v)); }

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace clitest
