#pragma once
// The scratch drive the Windows tests may write to, and nothing else: the drive named by
// FVN_TEST_DRIVE ("T:"), which the test run made for itself (under Wine a folder of the build's
// own). Each test gets a folder of its own on it, removed on every way out.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <process.h>
#include <string>

namespace fvntest {

// The scratch drive's letter, or 0 when the run named none.
inline char ScratchLetter() {
    const char* drive = std::getenv("FVN_TEST_DRIVE");
    return drive != nullptr && drive[0] != 0 && drive[1] == ':' ? static_cast<char>(drive[0] & ~0x20) : 0;
}

class ScratchFolder {
public:
    ScratchFolder() {
        static std::atomic<int> counter{0};
        if (ScratchLetter() == 0) return;
        path_ = std::string(1, ScratchLetter()) + ":\\fvn-" + std::to_string(::_getpid()) +
                "-" + std::to_string(counter++);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // "T:\fvn-0-3"; empty when there is no scratch drive.
    [[nodiscard]] const std::string& Path() const { return path_; }
    [[nodiscard]] std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

#define FVN_REQUIRE_SCRATCH_DRIVE()                                                                     \
    do {                                                                                               \
        if (::fvntest::ScratchLetter() == 0) GTEST_SKIP() << "no scratch drive: set FVN_TEST_DRIVE=T: " \
                                                             "to a drive of the test run's own";        \
    } while (0)

}  // namespace fvntest
