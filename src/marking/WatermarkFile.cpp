#include "marking/WatermarkFile.h"

#include <algorithm>
#include <vector>

#include "common/SystemText.h"
#include "common/TextEncodings.h"
#include "platform/Platform.h"

namespace marking {

namespace {

// Closes the handle on every way out.
class FileHandle {
public:
    explicit FileHandle(platform::HANDLE handle) : handle_(handle) {}
    ~FileHandle() {
        if (handle_ != platform::INVALID_HANDLE_VALUE) platform::Platform().CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    [[nodiscard]] platform::HANDLE get() const { return handle_; }
    [[nodiscard]] bool valid() const { return handle_ != platform::INVALID_HANDLE_VALUE; }

private:
    platform::HANDLE handle_;
};

std::string SystemReason() { return platform::ErrorText(platform::Platform().GetLastError()); }

[[noreturn]] void TooLarge(const std::string& fileName) {
    throw EWatermarkFileError("Cannot load file \"" + fileName + "\". It is larger than 1 MiB; a watermark holds at "
                              "most 65,536 bytes.");
}

}  // namespace

namespace {

// The system's text for UTF-8; empty `problem` when it holds every character.
std::string SystemTextOf(std::string_view utf8, std::string& problem) {
    std::string text;
    std::u32string unheld;
    problem.clear();
    if (common::ToSystemText(utf8, text, &unheld)) return text;
    problem = "The watermark holds characters that this system's code page (" + common::SystemEncodingName() +
              ") cannot hold: " + (unheld.empty() ? std::string("?") : common::CodePointList(unheld)) +
              ". The watermark is written in that code page; leave them out or use other letters.";
    return {};
}

}  // namespace

std::string WatermarkOfText(std::string_view utf8) {
    std::string problem;
    std::string text = SystemTextOf(utf8, problem);
    if (!problem.empty()) throw EWatermarkTextError(problem);
    return NormalizeLineBreaks(text);
}

std::string NormalizeLineBreaks(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// A device or a huge file is refused before it is read: /dev/zero never ends. The name is a
// path, never a pattern: an entry the search finds counts only when it is that very name.
void RefuseUnfitFile(const std::string& fileName) {
    platform::IPlatform& os = platform::Platform();
    platform::FindData data;
    const platform::HANDLE find = os.FindFirstFile(fileName, data);
    if (find == platform::INVALID_HANDLE_VALUE) return;  // the open names the reason
    os.FindClose(find);
    const size_t slash = fileName.find_last_of("/\\");
    if (data.FileName != (slash == std::string::npos ? fileName : fileName.substr(slash + 1))) return;
    if ((data.FileAttributes & (platform::FILE_ATTRIBUTE_DEVICE | platform::FILE_ATTRIBUTE_DIRECTORY)) != 0)
        throw EWatermarkFileError("Cannot open file \"" + fileName + "\". It is not a regular file.");
    if (data.FileSize > MaxWatermarkFileBytes) TooLarge(fileName);
}

}  // namespace

std::string LoadWatermarkFile(const std::string& fileName) {
    platform::IPlatform& os = platform::Platform();
    RefuseUnfitFile(fileName);
    // A FIFO, socket or folder is refused by the open itself, which never waits; whatever grows
    // meanwhile is cut off at the limit below.
    // Others may read the file meanwhile, not change it.
    FileHandle file(os.CreateFile(fileName, platform::GENERIC_READ, platform::FILE_SHARE_READ,
                                  platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL));
    if (!file.valid()) throw EWatermarkFileError("Cannot open file \"" + fileName + "\". " + SystemReason());

    std::string bytes;
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        uint32_t got = 0;
        if (!os.ReadFile(file.get(), chunk.data(), static_cast<uint32_t>(chunk.size()), got))
            throw EWatermarkFileError("Stream read error");
        if (got == 0) break;
        bytes.append(chunk.data(), got);
        // The file may have grown since it was looked at: never more than the limit in memory.
        if (bytes.size() > MaxWatermarkFileBytes) TooLarge(fileName);
    }
    // The text box ends at a NUL, as a C string would.
    if (const size_t nul = bytes.find('\0'); nul != std::string::npos) bytes.resize(nul);
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    std::u32string chars;
    if (common::SystemEncodingName() != "UTF-8" && common::DecodeUtf8(bytes, chars)) {
        std::string problem;
        bytes = SystemTextOf(bytes, problem);
        if (!problem.empty()) throw EWatermarkFileError("Cannot load file \"" + fileName + "\". " + problem);
    }
    return NormalizeLineBreaks(bytes);
}

void SaveWatermarkFile(const std::string& fileName, std::string_view text) {
    platform::IPlatform& os = platform::Platform();
    FileHandle file(os.CreateFile(fileName, platform::GENERIC_WRITE, 0, platform::CREATE_ALWAYS,
                                  platform::FILE_ATTRIBUTE_NORMAL));
    if (!file.valid()) throw EWatermarkFileError("Cannot create file \"" + fileName + "\". " + SystemReason());

    size_t done = 0;
    while (done < text.size()) {
        const auto count = static_cast<uint32_t>(std::min<size_t>(text.size() - done, 1u << 20));
        uint32_t written = 0;
        if (!os.WriteFile(file.get(), text.data() + done, count, written) || written != count)
            throw EWatermarkFileError("Stream write error");
        done += written;
    }
}

}  // namespace marking
