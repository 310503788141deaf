/*
 * Hand-written JSON and UTF-8 helpers for fvn's --json output. JsonString and ValidUtf8 both walk
 * the text with common::Utf8SequenceLength. A byte that starts no valid sequence is replaced by
 * U+FFFD, and the walk then moves on by a single byte, so the bytes after it are examined again on
 * their own. JsonString also escapes quotes, backslashes and control characters. JsonSize turns a
 * negative count into null. JsonRisks, JsonCoverage and JsonDriveResult build their objects from
 * these pieces, and JsonDriveResult calls the other two for its "risks" and "coverage" fields.
 */
#include "cli/Json.h"

#include <algorithm>
#include <cstdio>

#include "common/Utf8.h"
#include "marking/DriveRisks.h"

namespace cli {

namespace {


}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // A length of 0 means no valid UTF-8 sequence starts at i.
            const size_t length = common::Utf8SequenceLength(text, i);
            if (length == 0) {
                // JsonString writes U+FFFD as the six-character escape, while ValidUtf8 writes the
                // raw bytes EF BF BD.
                out += "\\ufffd";
                ++i;
            } else {
                out.append(text, i, length);
                i += length;
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    return out + "\"";
}

std::string ValidUtf8(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // An ASCII byte passes through as a sequence of length 1 without calling
        // Utf8SequenceLength.
        const size_t length = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : common::Utf8SequenceLength(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

// Zero stays "0"; only negative counts become null.
std::string JsonSize(int64_t bytes) { return bytes < 0 ? "null" : std::to_string(bytes); }

namespace {

std::string JsonStrings(const std::vector<std::string>& Texts) {
    std::string out = "[";
    for (size_t i = 0; i < Texts.size(); ++i) out += (i == 0 ? "" : ", ") + JsonString(Texts[i]);
    return out + "]";
}

const char* VerdictWord(marking::TVerdict Verdict) {
    switch (Verdict) {
    case marking::TVerdict::Marked: return "marked";
    case marking::TVerdict::NoFreeSpace: return "no_free_space";
    case marking::TVerdict::Stopped: return "stopped";
    case marking::TVerdict::Failed: return "failed";
    case marking::TVerdict::WrittenNotVerified: return "written_not_verified";
    }
    // A value outside the listed enumerators falls through to "failed".
    return "failed";
}

}  // namespace

std::string JsonCoverage(const std::optional<marking::TCoverage>& Coverage) {
    if (!Coverage) return "null";
    char percent[32];
    // The percentage is written with two decimals: 99.5 becomes "99.50".
    std::snprintf(percent, sizeof percent, "%.2f", Coverage->Percent());
    char margin[32];
    std::snprintf(margin, sizeof margin, "%.2f", Coverage->Margin);
    // Bytes of free space that hold the watermark, as the percentage counts them; a kept mark's
    // bytes are given on their own.
    const int64_t marked = std::clamp<int64_t>(Coverage->MarkedBytes - Coverage->KeptMarkBytes, 0,
                                               std::max<int64_t>(Coverage->FreeBytes, 0));
    // "margin" is null unless the coverage was sampled, and "encoding" is null when it is empty. A
    // negative FreeBytes gives null through JsonSize.
    return std::string("{\"percent\": ") + percent + ", \"marked_bytes\": " + JsonSize(marked) +
           ", \"free_bytes\": " + JsonSize(Coverage->FreeBytes) + ", \"kept_mark_bytes\": " +
           JsonSize(Coverage->KeptMarkBytes) + ", \"sampled\": " + (Coverage->Sampled ? "true" : "false") +
           ", \"margin\": " + (Coverage->Sampled ? margin : "null") +
           ", \"encoding\": " + (Coverage->Encoding.empty() ? "null" : JsonString(Coverage->Encoding)) + "}";
}

std::string JsonRisks(const std::vector<platform::EraseRisk>& Risks) {
    std::string out = "[";
    for (size_t i = 0; i < Risks.size(); ++i)
        out += std::string(i == 0 ? "" : ", ") + "{\"kind\": " + JsonString(marking::RiskWord(Risks[i].Kind)) +
               ", \"evidence\": " + JsonString(Risks[i].Evidence) +
               ", \"text\": " + JsonString(marking::RiskText(Risks[i])) + "}";
    return out + "]";
}

std::string JsonDriveResult(const marking::TDriveResult& Result, const std::vector<platform::EraseRisk>& Risks,
                            const std::optional<marking::TCoverage>& Coverage) {
    const marking::TDriveChoice& drive = Result.Drive;
    // The object is built as one string with no line breaks, and its keys are always in this
    // order.
    return "{\"letter\": " + JsonString(std::string(1, drive.Letter)) +
           ", \"mount_point\": " + JsonString(drive.MountPoint) + ", \"device\": " + JsonString(drive.Device) +
           ", \"uuid\": " + JsonString(drive.Uuid) + ", \"verdict\": " + JsonString(VerdictWord(Result.Verdict)) + ", \"reason\": " + JsonString(Result.Reason) +
           ", \"needs_rights\": " + (Result.NeedsRights ? "true" : "false") +
           ", \"free_bytes\": " + JsonSize(Result.FreeSpace) + ", \"bytes_written\": " + JsonSize(Result.BytesWritten) +
           ", \"held_back_bytes\": " + JsonSize(Result.HeldBack) +
           ", \"stored_compressed\": " + (Result.StoredCompressed ? "true" : "false") +
           ", \"left_behind\": " + JsonStrings(Result.LeftBehind) + ", \"notes\": " + JsonStrings(Result.Notes()) +
           ", \"risks\": " + JsonRisks(Risks) + ", \"coverage\": " + JsonCoverage(Coverage) + "}";
}

}  // namespace cli
