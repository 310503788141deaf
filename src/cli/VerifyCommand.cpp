// fvn verify: reads a drive's raw volume back and tells how much of its free space holds the
// watermark, exactly as a run lays it down.

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/DriveArgument.h"
#include "cli/Json.h"
#include "common/SystemText.h"
#include "cli/Prometheus.h"
#include "cli/Progress.h"
#include "common/AdministratorRights.h"
#include "marking/Coverage.h"
#include "marking/DriveRisks.h"
#include "marking/KeptMark.h"
#include "marking/MarkingRun.h"
#include "marking/WatermarkFile.h"
#include "platform/Platform.h"

namespace cli {

namespace {

// Measures, for each named drive, how much of its fillable free space reads back as the watermark,
// and reports the result as text and, on request, as JSON and a Prometheus textfile.
// RunVerifyCommand parses the options and builds the watermark in every encoding it may be in. It
// resolves each drive argument to a letter, dropping duplicates, then for each letter reads the
// erase risks, measures coverage behind a progress bar, and collects a JSON object and a
// TDriveMetrics entry. Last-marked times come from --marked-at or else from the metrics file
// already there, matched by the drive's labels, and the file is then written anew as a whole.
void PrintVerifyUsage(std::ostream& out) {
    out << "Usage: fvn verify (--text TEXT | --file FILE) [--sample] [--json] [--prometheus FILE]\n"
           "                  [--marked-at SECONDS] DRIVE...\n"
           "\n"
           "Reads the raw volume of each DRIVE (read only; needs root) and counts the sectors that\n"
           "hold a piece of the watermark as 'fvn write' lays it down, then prints, last:\n"
           "  Drive E: 98.7% of the free space that can be filled holds the watermark (N of M MiB)\n"
           "A kept mark is a file, not free space: its part is left out of the figure.\n"
           "The figure falls when the system trims the free space or files take it.\n"
           "\n"
           "  --text TEXT          the watermark text (line breaks become CR LF, as in the writer)\n"
           "  --file FILE          read the watermark from a watermark file (.fvn)\n"
           "  --sample             read 256 evenly spread MiB only: a quick estimate with its margin\n"
           "  --json               the result as one JSON object {\"drives\": [...]} on standard\n"
           "                       output, the text on standard error (see fvn(1))\n"
           "  --prometheus FILE    also write the drives' metrics in node_exporter's textfile format,\n"
           "                       whole or not at all (FILE.tmp, then renamed)\n"
           "  --marked-at SECONDS  the drives were marked at this time (seconds since 1970), for the\n"
           "                       metric ferrovane_last_marked_timestamp_seconds; without it the\n"
           "                       times already in FILE are kept\n"
           "\n"
           "DRIVE is a letter (E or E:), UUID=<file system UUID> or a drive's mount point\n"
           "(see 'fvn drives').\n"
           "Exit status: 0 it ran, 1 a volume could not be read, 2 bad input.\n";
}

// Prints the message and the usage on the error stream and returns 2, the bad-input status.
int UsageError(std::ostream& err, const std::string& message) {
    err << "fvn verify: " << message << "\n\n";
    PrintVerifyUsage(err);
    return 2;
}

// "2026-12-13T01:02:03Z"
std::string IsoTime(std::time_t when) {
    // Stays empty when gmtime fails, so a time that cannot be converted gives an empty string.
    char text[32] = "";
    // gmtime's result may live in storage shared by other calls, so it is formatted at once.
    if (const std::tm* utc = std::gmtime(&when)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
    return text;
}

bool ParseSeconds(const std::string& text, int64_t& seconds) {
    // Digits only, at most 12, so stoll can neither throw nor overflow: the largest accepted
    // value, 999999999999, fits easily in int64_t.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12) return false;
    seconds = std::stoll(text);
    return true;
}

std::string ReadWholeFile(const std::string& path) {
    // A missing or unreadable file yields an empty string, which ReadLastMarked turns into an
    // empty map.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Returns 0 when every drive was measured, 1 when any could not be read or the metrics file could
// not be written, and 2 for bad input.
int RunVerifyCommand(const Args& args, std::ostream& out, std::ostream& err) {
    std::optional<std::string> text, file, prometheus, markedAtText;
    std::vector<std::string> drives;
    bool sample = false;
    bool json = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // --help counts wherever it stands, but an earlier unknown option or missing value is
        // reported first.
        if (a == "--help" || a == "-h") {
            PrintVerifyUsage(out);
            return 0;
        }
        if (a == "--text" || a == "--file" || a == "--prometheus" || a == "--marked-at") {
            if (i + 1 >= args.size()) return UsageError(err, a + " needs a value");
            (a == "--text" ? text : a == "--file" ? file : a == "--prometheus" ? prometheus : markedAtText) = args[++i];
            if (a == "--prometheus") prometheus = SystemName(*prometheus);
        } else if (a == "--sample") {
            sample = true;
        } else if (a == "--json") {
            json = true;
        } else if (a.rfind("--", 0) == 0) {
            return UsageError(err, "unknown option " + a);
        } else {
            drives.push_back(a);
        }
    }
    // Giving both --text and --file, or neither, is a usage error.
    if (text.has_value() == file.has_value()) return UsageError(err, "give the watermark with exactly one of --text and --file");
    if (drives.empty()) return UsageError(err, "name the drive to verify");
    int64_t markedAt = -1;
    // -1 stands for no --marked-at; a parsed value is never negative, so the check at the end
    // tells the two apart.
    if (markedAtText && !ParseSeconds(*markedAtText, markedAt))
        return UsageError(err, "--marked-at needs seconds since 1970, not '" + *markedAtText + "'");
    // --marked-at without --prometheus is refused, since only the metrics use it.
    if (markedAtText && !prometheus) return UsageError(err, "--marked-at is for the metrics of --prometheus FILE");

    // Looked for in every encoding a mark may be in, whether or not this system could write it:
    // a mark made on the other system is found here.
    marking::TSoughtWatermark watermark;
    // Reading or parsing the watermark throws on failure, which becomes exit status 2.
    try {
        watermark = file ? marking::SoughtWatermarkOfFile(SystemName(*file)) : marking::SoughtWatermarkOfText(*text);
    } catch (const std::exception& e) {
        err << "fvn verify: " << e.what() << "\n";
        return 2;
    }
    // The UTF-8 form goes through the same WatermarkProblem check that fvn write applies, so a
    // text the writer refuses is refused here too.
    if (const std::string problem = marking::WatermarkProblem(watermark.Utf8); !problem.empty()) {
        err << "fvn verify: " << problem << "\n";
        return 2;
    }
    std::string error;
    std::vector<char> letters;
    for (const std::string& drive : drives) {
        const char letter = ResolveDriveArgument(drive, error, "verify");
        if (letter == 0) {
            err << "fvn verify: " << error << "\n";
            return 2;
        }
        // A drive named twice, for example as E and again as its mount point, is measured once, in
        // the order of its first mention.
        if (std::find(letters.begin(), letters.end(), letter) == letters.end()) letters.push_back(letter);
    }

    // With --json, standard output holds the JSON alone and the lines for people go to standard error.
    std::ostream& said = json ? err : out;
    // Indexing this map with a letter the table lacks yields an empty entry, so that drive's mount
    // point, device and UUID come out empty.
    std::map<char, platform::DriveEntry> table;
    for (const platform::DriveEntry& entry : platform::Platform().GetDriveTable()) table[entry.Letter] = entry;
    // Read before any drive is measured, so the old times are still known when the file is written
    // again at the end.
    const std::map<std::string, int64_t> lastMarked =
        prometheus ? ReadLastMarked(ReadWholeFile(*prometheus)) : std::map<std::string, int64_t>{};
    std::vector<TDriveMetrics> metrics;
    std::vector<std::string> jsonDrives;
    int failures = 0;
    for (const char letter : letters) {
        const platform::DriveEntry& entry = table[letter];
        const std::vector<platform::EraseRisk> risks = marking::ReadEraseRisks(letter);
        const std::string uuid = entry.Uuid;
        // A new reporter for each drive. It is started only on the first progress call, so a drive
        // that fails before reading draws no bar.
        ProgressReporter progress(err, IsTerminal(StandardStream::Error));
        marking::TCoverageOptions options;
        options.Sample = sample;
        bool started = false;
        options.OnProgress = [&](int64_t done, int64_t total) {
            // exchange returns the old flag, so Start runs once, with the total of the first call.
            if (!std::exchange(started, true)) progress.Start("  verify " + std::string(1, letter) + ":", total);
            progress.Update(done);
        };
        marking::TCoverage coverage;
        error.clear();
        // error was cleared just above, so a reason left by an earlier drive is not reported for
        // this one.
        const bool measured = marking::MeasureCoverage(letter, watermark.Encodings, options, coverage, error);
        const std::time_t checkedAt = std::time(nullptr);
        if (started) progress.Finish();
        if (!measured) {
            ++failures;
            // A permission error gets a hint appended: a trailing full stop is dropped so that ";
            // run it as ..." continues the same sentence.
            const bool denied = error.find("denied") != std::string::npos;
            if (denied && !error.empty() && error.back() == '.') error.pop_back();  // the sentence goes on
            if (denied) error += std::string("; run it as ") + common::AdministratorName();
            err << "fvn verify: " << error << "\n";
        } else {
            if (coverage.KeptMarkBytes > 0)
                said << "Drive " << letter << ": a kept mark of " << marking::Megabytes(coverage.KeptMarkBytes)
                     << " is in " << marking::KeptMarkName << "; it is not counted as free space\n";
            if (coverage.Sampled)
                said << "Drive " << letter << ": read " << marking::Megabytes(coverage.ReadBytes) << " of "
                     << marking::Megabytes(coverage.VolumeBytes) << " spread over the volume\n";
            said << coverage.Line() << "\n";
            // A mark made on the other system: say so, since its text is not in this system's encoding.
            if (!coverage.Encoding.empty() && coverage.Encoding != "ASCII" &&
                coverage.Encoding != common::SystemEncodingName())
                said << "Drive " << letter << ": the watermark found there is written in " << coverage.Encoding << "\n";
        }
        // A failed drive still gets an object, with the verdict "failed", its reason and no
        // coverage, so the list matches the drives named.
        if (json)
            jsonDrives.push_back("{\"letter\": " + JsonString(std::string(1, letter)) +
                                 ", \"mount_point\": " + JsonString(entry.MountPoint) +
                                 ", \"device\": " + JsonString(entry.Device) + ", \"uuid\": " + JsonString(uuid) +
                                 ", \"verdict\": " + JsonString(measured ? "measured" : "failed") +
                                 ", \"reason\": " + JsonString(measured ? "" : error) +
                                 ", \"risks\": " + JsonRisks(risks) +
                                 ", \"coverage\": " + JsonCoverage(measured ? std::optional(coverage) : std::nullopt) +
                                 ", \"checked_at\": " + JsonString(IsoTime(checkedAt)) + "}");
        TDriveMetrics drive;
        drive.Letter = std::string(1, letter);
        drive.MountPoint = entry.MountPoint;
        drive.Uuid = uuid;
        drive.Measured = measured;
        // Percent is out of 100, so 98.7 becomes a ratio of 0.987. A failed drive reports 0 with
        // Measured false, so the two can be told apart.
        drive.CoverageRatio = measured ? coverage.Percent() / 100 : 0;
        drive.FreeBytes = measured ? coverage.FreeBytes : -1;
        for (const platform::EraseRisk& risk : risks) drive.Risks.push_back(marking::RiskWord(risk.Kind));
        drive.CheckedAt = checkedAt;
        // A given --marked-at sets the time for every drive. Otherwise the old time is kept only
        // on an exact label match, so a drive whose mount point or UUID changed loses it and stays
        // at -1.
        if (markedAt >= 0) {
            drive.LastMarked = markedAt;
        } else if (const auto kept = lastMarked.find(DriveLabels(drive)); kept != lastMarked.end()) {
            drive.LastMarked = kept->second;
        }
        metrics.push_back(drive);
    }
    if (json) {
        out << "{\"drives\": [";
        for (size_t i = 0; i < jsonDrives.size(); ++i) out << (i == 0 ? "\n  " : ",\n  ") << jsonDrives[i];
        out << "\n]}\n";
    }
    // The file is written even when some drives failed; those appear unmeasured in it. A failed
    // write on its own turns the status into 1.
    if (prometheus && !WriteFileAtomically(*prometheus, PrometheusText(metrics), error)) {
        err << "fvn verify: " << error << "\n";
        return 1;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace cli
