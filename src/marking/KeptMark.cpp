#include "marking/KeptMark.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "common/PathUtils.h"
#include "marking/Coverage.h"

namespace marking {

namespace {

std::string RootOf(char Letter) { return std::string(1, Letter) + ":\\"; }
std::string PathOf(char Letter) { return RootOf(Letter) + KeptMarkName; }

// One write call: whole pattern blocks, so every block in the file starts where the run's do.
constexpr int32_t kWriteBlocks = 16;

}  // namespace

bool ParseKeptMarkSize(const std::string& Text, int64_t& Bytes) {
    if (Text.empty() || !std::isdigit(static_cast<unsigned char>(Text[0]))) return false;
    char* end = nullptr;
    const unsigned long long number = std::strtoull(Text.c_str(), &end, 10);
    const std::string suffix = end;
    int shift = 0;
    if (suffix == "K" || suffix == "k") shift = 10;
    else if (suffix == "M" || suffix == "m") shift = 20;
    else if (suffix == "G" || suffix == "g") shift = 30;
    else if (!suffix.empty()) return false;
    constexpr unsigned long long kMost = 1ull << 40;
    if (number == 0 || number > (kMost >> shift)) return false;
    Bytes = static_cast<int64_t>(number << shift);
    return true;
}

std::string TKeptMarkResult::Summary(const TDriveChoice& Drive) const {
    const std::string where = Drive.MountPoint.empty() ? PathOf(Drive.Letter) : common::JoinPath(Drive.MountPoint, KeptMarkName);
    if (!Written) return "Drive " + DriveLabel(Drive) + ": the kept mark failed: " + Reason;
    std::string text = "Drive " + DriveLabel(Drive) + ": kept mark of " + Megabytes(Bytes) + " written to " + where;
    if (StoredCompressed) text += "; the file system stores it compressed, so the raw disk does not show the text";
    return text;
}

TKeptMarkResult WriteKeptMark(const TDriveChoice& Drive, const std::string& Watermark, int64_t Size) {
    platform::IPlatform& os = platform::Platform();
    TKeptMarkResult result;
    auto fail = [&](const std::string& reason) {
        result.Reason = reason;
        return result;
    };
    if (std::string problem = WatermarkProblem(Watermark); !problem.empty()) return fail(problem);
    if (Size <= 0) return fail("its size must be more than 0 bytes");

    platform::VolumeIdentity pinned;
    if (!os.PinDriveRoot(Drive.Letter, pinned)) return fail("it cannot be used: " + os.LastFailure().Text());
    struct Unpin {
        char Letter;
        ~Unpin() { (void)platform::Platform().UnpinDriveRoot(Letter); }
    } unpin{Drive.Letter};
    if (pinned != Drive.Identity) return fail("the volume of drive " + std::string(1, Drive.Letter) + ": is no longer mounted there");

    const int64_t room = KeptMarkRoom(Drive.Letter);
    if (room < 0) return fail("its free space cannot be read: " + os.LastFailure().Text());
    if (Size > room) return fail("a kept mark of " + Megabytes(Size) + " does not fit in its free space of " + Megabytes(room));

    const std::string path = PathOf(Drive.Letter);
    const platform::HANDLE file = os.CreateFile(path, platform::GENERIC_READ | platform::GENERIC_WRITE, 0, platform::CREATE_ALWAYS,
                                                platform::FILE_ATTRIBUTE_HIDDEN | platform::FILE_FLAG_SEQUENTIAL_SCAN);
    if (file == platform::INVALID_HANDLE_VALUE) return fail("its file cannot be made: " + os.LastFailure().Text());
    auto abandon = [&](const std::string& what) {
        const std::string reason = what + ": " + os.LastFailure().Text();
        (void)os.CloseHandle(file);
        (void)os.DeleteFile(path);  // half a mark, or one not known to be on the disk, is none
        return fail(reason);
    };

    const std::string block = PatternBlock(Watermark);
    std::vector<char> buffer;
    buffer.reserve(static_cast<size_t>(PatternBlockSize) * kWriteBlocks);
    for (int i = 0; i < kWriteBlocks; ++i) buffer.insert(buffer.end(), block.begin(), block.end());
    for (int64_t written = 0; written < Size;) {
        const uint32_t count = static_cast<uint32_t>(std::min<int64_t>(Size - written, static_cast<int64_t>(buffer.size())));
        uint32_t done = 0;
        if (!os.WriteFile(file, buffer.data(), count, done)) return abandon("writing it failed");
        written += done;
    }
    if (!os.FlushFileBuffers(file)) return abandon("putting it on the disk failed");
    bool asWritten = true;
    if (os.GetFileStoredAsWritten(file, asWritten)) result.StoredCompressed = !asWritten;
    if (!os.CloseHandle(file)) {
        const std::string reason = "closing it failed: " + os.LastFailure().Text();
        (void)os.DeleteFile(path);
        return fail(reason);
    }
    result.Written = true;
    result.Bytes = Size;
    return result;
}

int64_t KeptMarkRoom(char Letter) {
    uint64_t available = 0, total = 0, totalFree = 0;
    if (!platform::Platform().GetDiskFreeSpaceEx(RootOf(Letter), available, total, totalFree)) return -1;
    return static_cast<int64_t>(available) + std::max<int64_t>(0, KeptMarkSize(Letter));
}

int64_t KeptMarkSize(char Letter) {
    platform::IPlatform& os = platform::Platform();
    platform::FindData data;
    const platform::HANDLE find = os.FindFirstFile(PathOf(static_cast<char>(std::toupper(static_cast<unsigned char>(Letter)))), data);
    if (find == platform::INVALID_HANDLE_VALUE) return -1;
    (void)os.FindClose(find);
    if ((data.FileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) return -1;
    return static_cast<int64_t>(data.FileSize);
}

bool RemoveKeptMark(char Letter, bool& Existed, std::string& Error) {
    Letter = static_cast<char>(std::toupper(static_cast<unsigned char>(Letter)));
    Existed = KeptMarkSize(Letter) >= 0;
    if (!Existed) return true;
    platform::IPlatform& os = platform::Platform();
    if (os.DeleteFile(PathOf(Letter))) return true;
    Error = os.LastFailure().Text();
    return false;
}

}  // namespace marking
