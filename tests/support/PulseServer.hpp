// A private PulseAudio server for tests that play through ALSA: it runs as a
// child with its own runtime folder, a null sink named "testsink" and a unix
// socket; ALSA's "default" PCM is pointed at it through the pulse plugin by a
// private configuration file. Recorder captures the sink's monitor with parec.
//
//   test::PulseServer server;
//   if (!server.Start()) GTEST_SKIP() << server.Why();
//   test::Recorder recorder(server);  ... play on "default" ...  recorder.Stop();
//
// One server at a time per process: ALSA's configuration is process-wide.
#pragma once

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test {

// A child process started with posix_spawnp; stdout (and stderr) go to files.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Stop(SIGKILL); }

    // env entries "NAME=value" are added to (and override) this process's environment.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& out_path, const std::string& err_path) {
        std::vector<std::string> environment = env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('='));
            bool overridden = false;
            for (const std::string& mine : env) overridden = overridden || mine.rfind(name + "=", 0) == 0;
            if (!overridden) environment.push_back(entry);
        }
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int err = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (err != 0) pid_ = -1;
        return pid_ > 0;
    }

    // Waits (up to timeout) for the child to end; its exit status, or -1.
    int Wait(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    // Stops or continues the child (SIGSTOP / SIGCONT), as when a machine stalls.
    void Freeze(bool frozen) {
        if (pid_ > 0) kill(pid_, frozen ? SIGSTOP : SIGCONT);
    }

    bool Running() {
        if (pid_ <= 0) return false;
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    // Sends sig, waits up to a few seconds, then kills.
    void Stop(int sig = SIGTERM) {
        if (pid_ <= 0) return;
        kill(pid_, sig);
        for (int i = 0; i < 300; ++i) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

class PulseServer {
public:
    PulseServer() = default;
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;
    ~PulseServer() { Stop(); }

    // Starts the server and points ALSA's default PCM at it; false (see Why)
    // when it cannot run here.
    bool Start() {
        char dir_template[] = "/tmp/mxpulse-XXXXXX";
        if (mkdtemp(dir_template) == nullptr) return Fail("cannot make a temporary folder");
        dir_ = dir_template;
        socket_ = dir_ + "/pulse.sock";
        const std::vector<std::string> env = {"HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_,
                                              "XDG_CONFIG_HOME=" + dir_, "PULSE_RUNTIME_PATH=" + dir_,
                                              "PULSE_STATE_PATH=" + dir_};
        const std::vector<std::string> argv = {
            "pulseaudio",
            "-n",
            "--daemonize=no",
            "--exit-idle-time=-1",
            "--disable-shm",
            "--use-pid-file=no",
            "--log-target=stderr",
            "-L",
            "module-null-sink sink_name=testsink",
            "-L",
            "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1"};
        if (!server_.Start(argv, env, "/dev/null", dir_ + "/pulse.log"))
            return Fail("pulseaudio cannot be started (is Debian's pulseaudio installed?)");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Answers()) {
            if (!server_.Running()) return Fail("pulseaudio exited at start: " + Log());
            if (std::chrono::steady_clock::now() > deadline)
                return Fail("pulseaudio did not answer: " + Log());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return PointAlsaHere();
    }

    void Stop() {
        server_.Stop(SIGTERM);
        RestoreAlsa();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
            dir_.clear();
        }
    }

    // The server dies at once, as when a sound server crashes.
    void Kill() { server_.Stop(SIGKILL); }
    // The server stops answering for a while (its clients' streams run dry).
    void Stall(std::chrono::milliseconds how_long) {
        server_.Freeze(true);
        std::this_thread::sleep_for(how_long);
        server_.Freeze(false);
    }
    // The server stops answering (true) until told to go on (false).
    void Freeze(bool frozen) { server_.Freeze(frozen); }

    const std::string& Why() const { return why_; }
    const std::string& Dir() const { return dir_; }
    std::string ServerAddress() const { return "unix:" + socket_; }
    std::string Log() const {
        std::ifstream in(dir_ + "/pulse.log");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
    }

private:
    bool Fail(const std::string& why) {
        why_ = why;
        server_.Stop(SIGKILL);
        return false;
    }

    bool Answers() const {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_.c_str());
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        return ok;
    }

    bool PointAlsaHere() {
        const std::string conf = dir_ + "/asound.conf";
        std::ofstream out(conf);
        out << "pcm.!default { type pulse server \"" << ServerAddress() << "\" handle_underrun true }\n"
            << "ctl.!default { type pulse server \"" << ServerAddress() << "\" }\n";
        out.close();
        if (!out) return Fail("cannot write the ALSA configuration");
        if (const char* old = getenv("ALSA_CONFIG_PATH")) saved_alsa_path_ = old;
        const std::string path = "/usr/share/alsa/alsa.conf:" + conf;
        setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
        snd_config_update_free_global();  // read again on the next open
        alsa_pointed_ = true;
        return true;
    }

    void RestoreAlsa() {
        if (!alsa_pointed_) return;
        if (saved_alsa_path_)
            setenv("ALSA_CONFIG_PATH", saved_alsa_path_->c_str(), 1);
        else
            unsetenv("ALSA_CONFIG_PATH");
        snd_config_update_free_global();
        alsa_pointed_ = false;
    }

    ChildProcess server_;
    std::string dir_;
    std::string socket_;
    std::string why_;
    std::optional<std::string> saved_alsa_path_;
    bool alsa_pointed_ = false;
};

// Records "testsink.monitor" as signed 16-bit mono at rate while it lives.
class Recorder {
public:
    static constexpr uint32_t kRate = 44100;

    explicit Recorder(const PulseServer& server) : path_(server.Dir() + "/monitor.raw") {
        const std::vector<std::string> argv = {"parec",
                                               "-d",
                                               "testsink.monitor",
                                               "--server",
                                               server.ServerAddress(),
                                               "--format=s16le",
                                               "--rate=" + std::to_string(kRate),
                                               "--channels=1",
                                               "--latency-msec=20",
                                               "--raw"};
        started_ = child_.Start(argv, {}, path_, server.Dir() + "/parec.log");
        // The monitor delivers its first samples only after a while (about a
        // second); the recording is live once they arrive.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (started_ && Bytes() < kRate / 5) {
            if (!child_.Running() || std::chrono::steady_clock::now() > deadline) started_ = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    bool Started() const { return started_; }

    // Ends the recording and returns its samples.
    std::vector<int16_t> Stop() {
        child_.Stop(SIGINT);
        std::ifstream in(path_, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

private:
    uintmax_t Bytes() const {
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(path_, ec);
        return ec ? 0 : size;
    }

    ChildProcess child_;
    std::string path_;
    bool started_ = false;
};

}  // namespace test
