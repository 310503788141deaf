/*
 * Writes per-drive verification metrics in the Prometheus text format, reads the last-marked
 * timestamps back out of such text, and writes a file through a temporary sibling and a rename.
 * PrometheusText writes each gauge's HELP and TYPE header followed by one sample per drive,
 * labelled by DriveLabels. Samples whose value is unknown (negative, or not measured) are left
 * out. ReadLastMarked keys each timestamp by the full label text, braces included, in the same
 * form DriveLabels produces.
 */
#include "cli/Prometheus.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "cli/Json.h"
#include "marking/DriveRisks.h"

namespace cli {

namespace {

constexpr const char* kLastMarked = "ferrovane_last_marked_timestamp_seconds";

std::string Number(double Value) {
    char text[32];
    // The value uses up to six significant digits: 0.5 gives "0.5", 1 gives "1" and 0.123456789
    // gives "0.123457".
    std::snprintf(text, sizeof text, "%.6g", Value);
    return text;
}

}  // namespace

const std::vector<std::string>& MetricRiskWords() {
    // The list is built once, on the first call, in this fixed order of five words.
    static const std::vector<std::string> words = [] {
        std::vector<std::string> all;
        for (const auto kind : {platform::EraseRiskKind::FreedAtOnce, platform::EraseRiskKind::WeeklyTrim,
                                platform::EraseRiskKind::Compressed, platform::EraseRiskKind::Encrypted,
                                platform::EraseRiskKind::Network})
            all.push_back(marking::RiskWord(kind));
        return all;
    }();
    return words;
}

std::string PrometheusLabelValue(const std::string& Value) {
    std::string out = "\"";
    // Bytes that are not valid UTF-8 become U+FFFD first. Then backslash, double quote and newline
    // are escaped as Prometheus label values require.
    for (const char c : ValidUtf8(Value)) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out + "\"";
}

std::string DriveLabels(const TDriveMetrics& Drive) {
    return "{letter=" + PrometheusLabelValue(Drive.Letter) + ",mount_point=" + PrometheusLabelValue(Drive.MountPoint) +
           ",uuid=" + PrometheusLabelValue(Drive.Uuid) + "}";
}

std::string PrometheusText(const std::vector<TDriveMetrics>& Drives) {
    std::ostringstream out;
    const auto head = [&](const char* name, const char* help) {
        out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << " gauge\n";
    };
    head("ferrovane_verify_success", "Whether the drive's raw volume could be read to verify its watermark.");
    // Every drive gets the success and timestamp samples; a drive counts as successful when
    // Measured is set.
    for (const TDriveMetrics& d : Drives) out << "ferrovane_verify_success" << DriveLabels(d) << ' ' << (d.Measured ? 1 : 0) << '\n';
    head("ferrovane_verify_timestamp_seconds", "When the drive was last verified.");
    for (const TDriveMetrics& d : Drives) out << "ferrovane_verify_timestamp_seconds" << DriveLabels(d) << ' ' << d.CheckedAt << '\n';
    head("ferrovane_watermark_coverage_ratio", "Share of the drive's free space that holds the watermark (0 to 1).");
    for (const TDriveMetrics& d : Drives)
        if (d.Measured) out << "ferrovane_watermark_coverage_ratio" << DriveLabels(d) << ' ' << Number(d.CoverageRatio) << '\n';
    head("ferrovane_free_space_bytes", "The drive's free space when it was verified.");
    for (const TDriveMetrics& d : Drives)
        if (d.FreeBytes >= 0) out << "ferrovane_free_space_bytes" << DriveLabels(d) << ' ' << d.FreeBytes << '\n';
    head(kLastMarked, "When the watermark was last written over the drive's free space.");
    for (const TDriveMetrics& d : Drives)
        if (d.LastMarked >= 0) out << kLastMarked << DriveLabels(d) << ' ' << d.LastMarked << '\n';
    head("ferrovane_drive_risk", "1 when the risk may take the watermark off the drive's free space.");
    for (const TDriveMetrics& d : Drives) {
        std::string labels = DriveLabels(d);
        // The closing brace is dropped so that the risk label goes inside the same braces as the
        // drive labels.
        labels.pop_back();
        for (const std::string& word : MetricRiskWords()) {
            bool has = false;
            // Each drive gets one line for each known risk word, with the value 0 or 1. Risk words
            // outside MetricRiskWords are not written.
            for (const std::string& r : d.Risks) has = has || r == word;
            out << "ferrovane_drive_risk" << labels << ",risk=" << PrometheusLabelValue(word) << "} " << (has ? 1 : 0) << '\n';
        }
    }
    return out.str();
}

std::map<std::string, int64_t> ReadLastMarked(const std::string& Text) {
    std::map<std::string, int64_t> times;
    std::istringstream lines(Text);
    const std::string prefix = std::string(kLastMarked) + "{";
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 tests whether the line starts with the prefix.
        if (line.rfind(prefix, 0) != 0) continue;
        // The labels end at the last '}': label values may hold braces but never a line break.
        const size_t end = line.rfind('}');
        // There must be a space right after the last '}'; otherwise the line is skipped.
        if (end == std::string::npos || end + 1 >= line.size() || line[end + 1] != ' ') continue;
        try {
            // The key runs from '{' to '}' inclusive. A value stoll cannot parse, or one that
            // overflows, skips the line. Trailing characters after digits are ignored, so "12abc"
            // reads as 12. When a label set appears twice, the later line wins.
            times[line.substr(prefix.size() - 1, end - prefix.size() + 2)] = std::stoll(line.substr(end + 2));
        } catch (const std::exception&) {
        }
    }
    return times;
}

bool WriteFileAtomically(const std::string& Path, const std::string& Text, std::string& Error) {
    namespace fs = std::filesystem;
    // The temporary file sits in the same folder as Path, so the rename stays on one file system.
    // An existing file with that name is truncated.
    const std::string temporary = Path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << Text;
        out.flush();
        // The flush comes before the check so that a failed write shows in the stream state.
        if (!out) {
            Error = "cannot write " + temporary;
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    // The mode set here is owner read and write, and read for group and others. A failure is not
    // reported, because the rename below resets `ec`.
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                    ec);
    // std::filesystem::rename replaces a file that already exists at Path.
    fs::rename(temporary, Path, ec);
    if (ec) {
        Error = "cannot rename " + temporary + " to " + Path + ": " + ec.message();
        std::error_code ignored;
        // After a failed rename the temporary file is removed, so no .tmp file is left behind.
        fs::remove(temporary, ignored);
        return false;
    }
    return true;
}

}  // namespace cli
