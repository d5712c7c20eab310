// APE decoding cost: the mellix program decoding a file through cPlayer onto
// the virtual device, against `ffmpeg -v quiet -i FILE -f null -` on the same
// file, run in turns in one run. CPU is user + system time of each child
// process, from the same counts /usr/bin/time reports.
// usage: ape_bench [--runs N] FILE...   (default: the 60-second fixtures)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

// CPU seconds of one run of the command, or -1 when it failed.
double CpuSeconds(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            files.push_back(a);
    }
    if (files.empty())
        for (const char* level : {"L2000", "L4000"})
            files.push_back(MELLIX_FIXTURES_DIR "/ape/long/bench-60s-16bit-" + std::string(level) + ".ape");
    const std::string mellix = MELLIX_BINARY_DIR "/bin/mellix";
    int status = 0;
    std::printf("%-32s %12s %12s %8s\n", "file", "mellix cpu s", "ffmpeg cpu s", "ratio");
    for (const std::string& file : files) {
        if (!std::filesystem::exists(file)) {
            std::fprintf(stderr, "ape_bench: %s is absent\n", file.c_str());
            status = 1;
            continue;
        }
        std::vector<double> ours, theirs;
        for (int r = 0; r < runs; ++r) {  // in turns, so both meet the same machine load
            ours.push_back(CpuSeconds({mellix, "decode", file, "-o", "/dev/null"}));
            theirs.push_back(CpuSeconds({"ffmpeg", "-v", "quiet", "-i", file, "-f", "null", "-"}));
        }
        if (std::count(ours.begin(), ours.end(), -1.0) || std::count(theirs.begin(), theirs.end(), -1.0)) {
            std::fprintf(stderr, "ape_bench: a run of %s failed\n", file.c_str());
            status = 1;
            continue;
        }
        const double a = Median(ours), b = Median(theirs);
        std::printf("%-32s %12.3f %12.3f %8.3f\n", std::filesystem::path(file).filename().c_str(), a, b,
                    a / b);
    }
    return status;
}
