#include "marking/WatermarkFile.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/SystemText.h"
#include "common/TextEncodings.h"
#include "marking/MarkingRun.h"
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
    // A Windows text of at most 65,536 bytes can be longer in UTF-8 (the euro sign takes three
    // bytes there): the other system could then neither search for it nor verify it.
    if (utf8.size() > MaxWatermarkBytes) {
        problem = "The watermark text is " + std::to_string(utf8.size()) + " bytes long in UTF-8; it may be at most " +
                  std::to_string(MaxWatermarkBytes) + " bytes, so that every system can look for it.";
        return {};
    }
    if (common::ToSystemText(utf8, text, &unheld)) return text;
    problem = "The watermark holds characters that this system's code page (" + common::SystemEncodingName() +
              ") cannot hold in one byte each: " + (unheld.empty() ? std::string("?") : common::CodePointList(unheld)) +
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

namespace {

// UTF-16 text, as a file with a byte order mark holds it, in UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::u32string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = [&](size_t at) -> char32_t {
            const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
            return bigEndian ? (a << 8 | b) : (b << 8 | a);
        };
        const char32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
            text += 0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else {
            text += u >= 0xD800 && u < 0xE000 ? char32_t{0xFFFD} : u;
        }
    }
    return common::EncodeUtf8(text);
}

// The file's text: a UTF-16 file (by its byte order mark) in UTF-8, a UTF-8 byte order mark left
// out, cut at the first NUL, line breaks normalised; otherwise its bytes as they are.
std::string ReadWatermarkFileText(const std::string& fileName) {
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
    // A text editor's "Unicode" is UTF-16 with a byte order mark: taken as the text it holds, not
    // as the two bytes before its first NUL.
    if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0)
        bytes = Utf16ToUtf8(std::string_view(bytes).substr(2), bytes[0] == '\xFE');
    // The text box ends at a NUL, as a C string would.
    if (const size_t nul = bytes.find('\0'); nul != std::string::npos) bytes.resize(nul);
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    return NormalizeLineBreaks(bytes);
}

bool IsUtf8(std::string_view bytes) {
    std::u32string chars;
    return common::DecodeUtf8(bytes, chars);
}

}  // namespace

std::string LoadWatermarkFile(const std::string& fileName) {
    std::string text = ReadWatermarkFileText(fileName);
    // Where the system's text is a code page, a UTF-8 file is converted to it; any other file is
    // that code page already.
    if (common::SystemEncodingName() != "UTF-8" && IsUtf8(text)) {
        std::string problem;
        text = SystemTextOf(text, problem);
        if (!problem.empty()) throw EWatermarkFileError("Cannot load file \"" + fileName + "\". " + problem);
    }
    return text;
}

namespace {

TSoughtWatermark Sought(std::string utf8, std::optional<std::string> own) {
    TSoughtWatermark sought;
    sought.Utf8 = std::move(utf8);
    sought.Encodings = own ? common::WatermarkEncodings(*own, sought.Utf8, common::SystemEncodingName())
                           : common::SearchEncodings(sought.Utf8);
    return sought;
}

std::optional<std::string> OwnText(const std::string& utf8) {
    std::string own;
    if (!common::ToSystemText(utf8, own)) return std::nullopt;
    return own;
}

}  // namespace

TSoughtWatermark SoughtWatermarkOfText(std::string_view utf8) {
    std::string text = NormalizeLineBreaks(utf8);
    std::optional<std::string> own = OwnText(text);
    return Sought(std::move(text), std::move(own));
}

TSoughtWatermark SoughtWatermarkOfFile(const std::string& fileName) {
    std::string text = ReadWatermarkFileText(fileName);
    if (IsUtf8(text)) {
        std::optional<std::string> own = OwnText(text);
        return Sought(std::move(text), std::move(own));
    }
    // Not UTF-8: this system's own text (a Windows code page), the same bytes it writes.
    std::string utf8 = common::SystemTextToUtf8(text);
    return Sought(std::move(utf8), std::move(text));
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
