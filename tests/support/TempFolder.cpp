#include "TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Where temporary folders go: the scratch drive on Windows (its C: is the machine's own).
fs::path TempBase() {
#ifdef _WIN32
    const char* drive = std::getenv("FVN_TEST_DRIVE");
    if (drive == nullptr || drive[0] == 0 || drive[1] != ':')
        throw std::runtime_error("no scratch drive: set FVN_TEST_DRIVE=T: to a drive of the test run's own");
    return fs::path(std::string(1, drive[0]) + ":\\");
#else
    return "/tmp";
#endif
}

}  // namespace

TempFolder::TempFolder(const std::string& prefix) {
    // A name nobody has yet, taken by making it: create_directory says whether it was new.
    static std::mt19937_64 random{std::random_device{}()};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const fs::path base = TempBase();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        std::string name = prefix + "-";
        for (int i = 0; i < 6; ++i) name += digits[random() % 36];
        if (!fs::create_directory(base / name)) continue;
        fs::permissions(base / name, fs::perms::owner_all, fs::perm_options::replace);
#ifdef _WIN32
        path_ = (base / name).string();  // a drive's folder: nothing to resolve
#else
        path_ = fs::canonical(base / name).string();
#endif
    }
    if (path_.empty()) throw std::runtime_error("no temporary folder could be made in " + base.string());
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Tests leave read-only files behind on purpose; give every entry its write bit back first.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

}  // namespace testsupport
