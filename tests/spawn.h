// What the tests that run a real program on their own X server share: a
// process started in its own group with its output in a file, waited for and
// stopped, and a screenshot read back as 0x00RRGGBB pixels.
#pragma once

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts argv with extra environment in `dir` as the leader of its own
// process group, stdout and stderr to `log` ("" for none).
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir,
                   const std::string& log) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    setpgid(0, 0);
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    int fd = open(log.empty() ? "/dev/null" : log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Exit status within `ms`, or -1 (still running).
inline int WaitFor(pid_t pid, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return -1;
}

// Ends a process we started, with whatever it started (its own group): asked
// first, then made to after `graceMs`.
inline void Stop(pid_t pid, int graceMs) {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    if (WaitFor(pid, graceMs) < 0) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

struct Image {
    int Width = 0, Height = 0;
    std::vector<uint32_t> Pixels; // 0x00RRGGBB
    uint32_t At(int x, int y) const { return Pixels[(size_t)y * Width + x]; }
};

inline bool ReadPng(const std::string& path, Image* image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_BGRA;
    image->Width = (int)png.width;
    image->Height = (int)png.height;
    image->Pixels.assign((size_t)png.width * png.height, 0);
    if (!png_image_finish_read(&png, nullptr, image->Pixels.data(), 0, nullptr)) return false;
    for (uint32_t& p : image->Pixels) p &= 0xFFFFFF;
    return true;
}
