#pragma once
// Running fvn as a user runs it, for the real-volume tests: as a child process with its output
// in files of its own, and the helpers that look at what it left on a volume.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "LoopVolume.h"

namespace e2e {

namespace fs = std::filesystem;
using testsupport::LoopVolume;

inline const std::string kFvn = FVN_BINARY;

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// fvn running as a child process, its standard output and error in files of its own that go
// with the object. A test that acts on a run while it goes on keeps one; RunFvn runs one to its end.
class FvnRun {
public:
    explicit FvnRun(const std::vector<std::string>& args) {
        outFd_ = ::mkstemp(outName_);
        errFd_ = ::mkstemp(errName_);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(outFd_, 1);
            ::dup2(errFd_, 2);
            std::vector<char*> argv{const_cast<char*>(kFvn.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(kFvn.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~FvnRun() {
        if (!ended_) {
            ::kill(pid_, SIGKILL);
            (void)Wait();
        }
        ::close(outFd_);
        ::close(errFd_);
        ::unlink(outName_);
        ::unlink(errName_);
    }
    FvnRun(const FvnRun&) = delete;
    FvnRun& operator=(const FvnRun&) = delete;

    [[nodiscard]] pid_t Pid() const { return pid_; }
    // Waits for the run to end: its exit status, or -1 when a signal ended it.
    int Wait() {
        if (!ended_) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            ended_ = true;
        }
        return status_;
    }
    // Waits at most `milliseconds` for the run to end; false when it is still going.
    bool WaitFor(int milliseconds) {
        for (int waited = 0; !ended_; waited += 10) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                ended_ = true;
            } else if (waited >= milliseconds) {
                return false;
            } else {
                ::usleep(10000);
            }
        }
        return true;
    }
    [[nodiscard]] std::string Out() const { return ReadAll(outName_); }
    [[nodiscard]] std::string Err() const { return ReadAll(errName_); }

private:
    char outName_[32] = "/tmp/fvn-e2e-out.XXXXXX";
    char errName_[32] = "/tmp/fvn-e2e-err.XXXXXX";
    int outFd_ = -1;
    int errFd_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

inline RunResult RunFvn(const std::vector<std::string>& args) {
    FvnRun run(args);
    const int status = run.Wait();
    return RunResult{status, run.Out(), run.Err()};
}

inline bool HasTemporaryFiles(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".FVNTMP") return true;
    return false;
}

// 4 KiB blocks of an image that hold one of the pattern block's 4 KiB slices, the block worked
// out here independently: the text end to end, the rest spaces. Read through the page cache of
// the image file, which is where the loop device writes, so the mounted volume can stay.
inline uint64_t MarkedBlocks(const std::string& image, const std::string& text) {
    std::string block;
    while (block.size() + text.size() <= 65536) block += text;
    block.append(65536 - block.size(), ' ');
    std::set<std::string> slices;
    for (size_t at = 0; at < block.size(); at += 4096) slices.insert(block.substr(at, 4096));
    ::sync();
    std::ifstream in(image, std::ios::binary);
    std::string data(4096, '\0');
    uint64_t marked = 0;
    while (in.read(data.data(), 4096)) marked += slices.count(data);
    return marked;
}

// Bytes free on the volume that holds a folder.
inline uint64_t FreeBytes(const std::string& folder) {
    std::error_code ec;
    const auto space = fs::space(folder, ec);
    return ec ? 0 : space.free;
}

// Waits until a run has taken `bytes` of a volume's free space (its pieces have no names to
// look for); false when that did not happen within the time.
inline bool WaitUntilFilled(const std::string& folder, uint64_t freeBefore, uint64_t bytes, int milliseconds = 20000) {
    for (int waited = 0; waited < milliseconds; waited += 2) {
        if (FreeBytes(folder) + bytes <= freeBefore) return true;
        ::usleep(2000);
    }
    return false;
}

#define REQUIRE_VOLUME(var, size, fsType, ...)                                      \
    std::string var##Error;                                                         \
    auto var = LoopVolume::Create(size, fsType, var##Error, ##__VA_ARGS__);         \
    if (!var) GTEST_SKIP() << "no test volume: " << var##Error

}  // namespace e2e
