// fvn write: the wizard's run without the wizard, on the same run core. One text pass over the
// free space of every named drive, progress on standard error; Ctrl+C, SIGTERM, a closed
// terminal (SIGHUP), a closed pipe (SIGPIPE) and SIGQUIT stop it cleanly.
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/DriveArgument.h"
#include "cli/Json.h"
#include "cli/Progress.h"
#include "engine/SpaceEraser.h"
#include "marking/Coverage.h"
#include "marking/DriveRisks.h"
#include "marking/KeptMark.h"
#include "marking/MarkingRun.h"
#include "marking/WatermarkFile.h"
#include "platform/Platform.h"

namespace cli {

namespace {

void PrintWriteUsage(std::ostream& out) {
    out << "Usage: fvn write (--text TEXT | --file FILE) [--keep-mark SIZE] [--verify] [--force] [--json] DRIVE...\n"
           "\n"
           "Writes the watermark, repeated end to end, over the whole free space of each DRIVE\n"
           "through temporary files in its root folder, which are deleted again. Existing files\n"
           "are not touched.\n"
           "\n"
           "  --text TEXT        the watermark text (line breaks become CR LF, as in the writer)\n"
           "  --file FILE        read the watermark from a watermark file (.fvn)\n"
           "  --keep-mark SIZE   first keep a mark of SIZE bytes (K, M, G: powers of 1024) in a hidden\n"
           "                     file in the drive's root, which no trim erases ('fvn unmark' removes it)\n"
           "  --verify           read each marked drive's raw volume back and tell how much of its\n"
           "                     free space holds the watermark (root)\n"
           "  --force            write also on a drive whose freed blocks are erased at once\n"
           "  --json             the result as one JSON object on standard output, the text on\n"
           "                     standard error (the shape is in fvn(1))\n"
           "  --write-size BYTES bytes per write call (a multiple of 65536; default "
        << marking::RecommendedWriteSize << ")\n"
           "\n"
           "DRIVE is a letter (E or E:) or a drive's mount point (see 'fvn drives'); a folder\n"
           "that is not a drive's mount point is refused.\n"
           "What may erase the mark later (see 'fvn drives --long') is printed before writing; a\n"
           "drive that discards freed blocks at once is refused unless --keep-mark or --force is given.\n"
           "Exit status: 0 every drive was marked, 1 a drive failed or the run was stopped,\n"
           "2 bad input (nothing was written).\n";
}

struct Options {
    std::optional<std::string> text;
    std::optional<std::string> file;
    int32_t writeSize = marking::RecommendedWriteSize;
    int64_t keepMark = 0;  // bytes of the kept mark; 0: none
    bool verify = false;
    bool force = false;
    bool json = false;
    std::vector<std::string> drives;
};

// Returns false with a message for bad usage.
bool ParseOptions(const Args& args, Options& options, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* name) -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                error = std::string(name) + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };
        if (a == "--text") {
            auto v = value("--text");
            if (!v) return false;
            options.text = *v;
        } else if (a == "--file") {
            auto v = value("--file");
            if (!v) return false;
            options.file = *v;
        } else if (a == "--write-size") {
            auto v = value("--write-size");
            if (!v) return false;
            char* end = nullptr;
            const long long n = std::strtoll(v->c_str(), &end, 10);
            if (end == v->c_str() || *end != '\0' || n < 65536 || n > 256LL * 1024 * 1024 || n % 65536 != 0) {
                error = "--write-size must be a multiple of 65536 between 65536 and 268435456";
                return false;
            }
            options.writeSize = static_cast<int32_t>(n);
        } else if (a == "--keep-mark") {
            auto v = value("--keep-mark");
            if (!v) return false;
            if (!marking::ParseKeptMarkSize(*v, options.keepMark)) {
                error = "--keep-mark needs a size in bytes, with K, M or G for powers of 1024 (16M, for instance)";
                return false;
            }
        } else if (a == "--verify") {
            options.verify = true;
        } else if (a == "--force") {
            options.force = true;
        } else if (a == "--json") {
            options.json = true;
        } else if (a == "--") {
            options.drives.insert(options.drives.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-' && a.rfind("--", 0) == 0) {
            error = "unknown option " + a;
            return false;
        } else {
            options.drives.push_back(a);
        }
    }
    if (options.text.has_value() == options.file.has_value()) {
        error = "give the watermark with exactly one of --text and --file";
        return false;
    }
    if (options.drives.empty()) {
        error = "name at least one drive";
        return false;
    }
    return true;
}

}  // namespace

int RunWriteCommand(const Args& args, std::ostream& out, std::ostream& err) {
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            PrintWriteUsage(out);
            return 0;
        }
    Options options;
    std::string error;
    if (!ParseOptions(args, options, error)) {
        err << "fvn write: " << error << "\n";
        PrintWriteUsage(err);
        return 2;
    }

    // Everything the user gave is checked before anything is written.
    std::string watermark;
    try {
        watermark = options.file ? marking::LoadWatermarkFile(*options.file) : marking::NormalizeLineBreaks(*options.text);
    } catch (const std::exception& e) {
        err << "fvn write: " << e.what() << "\n";
        return 2;
    }
    if (const std::string problem = marking::WatermarkProblem(watermark); !problem.empty()) {
        err << "fvn write: " << problem << "; nothing was written\n";
        return 2;
    }

    TSpaceEraser eraser;
    marking::TMarkingRun run(eraser, options.writeSize);
    std::vector<marking::TDriveChoice> drives;
    for (const std::string& d : options.drives) {
        const char letter = ResolveDriveArgument(d, error);
        if (letter == 0) {
            if (!error.empty() && error.back() == '.') error.pop_back();  // the sentence goes on
            err << "fvn write: " << error << "; nothing was written\n";
            return 2;
        }
        const std::optional<marking::TDriveChoice> drive = marking::ChooseDrive(letter);
        bool needsRights = false;
        std::string problem = drive ? run.CheckDrive(*drive, &needsRights) : "its root cannot be reached";
        if (!problem.empty() && problem.back() == '.') problem.pop_back();  // the sentence goes on
        if (!problem.empty()) {
            err << "fvn write: drive " << (drive ? marking::DriveLabel(*drive) : std::string(1, letter) + ":") << ": "
                << problem << (needsRights ? "; run it as root" : "") << "; nothing was written\n";
            return 2;
        }
        bool seen = false;
        for (const auto& chosen : drives) seen = seen || chosen.Letter == letter;
        if (!seen) drives.push_back(*drive);
    }

    // What may erase the mark is told before anything is written; a drive that discards its
    // freed blocks at once would show nothing seconds after the run, so it needs the user's word.
    std::map<char, std::vector<platform::EraseRisk>> driveRisks;
    for (const marking::TDriveChoice& drive : drives) {
        const std::vector<platform::EraseRisk> risks = marking::ReadEraseRisks(drive.Letter);
        driveRisks[drive.Letter] = risks;
        if (marking::ErasesAtOnce(risks) && !options.force && options.keepMark == 0) {
            err << "fvn write: drive " << marking::DriveLabel(drive) << ": " << marking::RiskText(risks.front())
                << "\nfvn write: nothing was written; give --keep-mark SIZE to keep a mark that stays, or --force to "
                   "write anyway\n";
            return 2;
        }
        if (const int64_t room = marking::KeptMarkRoom(drive.Letter); options.keepMark > 0 && options.keepMark > room) {
            err << "fvn write: drive " << marking::DriveLabel(drive) << ": a kept mark of " << marking::Megabytes(options.keepMark)
                << " does not fit in its free space of " << marking::Megabytes(std::max<int64_t>(room, 0))
                << "; nothing was written\n";
            return 2;
        }
        for (const platform::EraseRisk& risk : risks)
            err << "fvn write: warning: drive " << marking::DriveLabel(drive) << ": " << marking::RiskText(risk) << "\n";
    }

    StopRequests stopRequests;
    if (!run.Prepare(watermark, error)) {
        err << "fvn write: " << error << "\n";
        return 1;
    }

    ProgressReporter progress(err, IsTerminal(StandardStream::Error));
    run.OnDriveStart = [&](const marking::TDriveChoice& drive, int64_t total) {
        progress.Start("  " + std::string(1, drive.Letter) + ":", total);
    };
    run.OnProgress = [&](int64_t value, int64_t) {
        progress.Update(value);
        if (StopRequests::Requested()) run.RequestStop();
    };

    // With --json, standard output holds the JSON alone and the lines for people go to standard error.
    std::ostream& said = options.json ? err : out;
    std::vector<std::string> jsonDrives;

    int failures = 0;
    bool stopped = false;
    for (const marking::TDriveChoice& drive : drives) {
        if (StopRequests::Requested()) {
            stopped = true;
            break;
        }
        if (options.keepMark > 0) {
            const marking::TKeptMarkResult kept = marking::WriteKeptMark(drive, watermark, options.keepMark);
            (kept.Written ? said : err) << (kept.Written ? "" : "fvn write: ") << kept.Summary(drive) << "\n" << std::flush;
            if (!kept.Written) ++failures;
        }
        err << "Writing the watermark on the free space of drive " << marking::DriveLabel(drive) << "\n";
        const marking::TDriveResult result = run.MarkDrive(drive);
        progress.Finish();
        switch (result.Verdict) {
        case marking::TVerdict::Marked:
        case marking::TVerdict::NoFreeSpace:
            said << result.Summary() << "\n" << std::flush;
            break;
        case marking::TVerdict::Stopped:
            err << "fvn write: " << result.Summary() << "\n";
            stopped = true;
            break;
        case marking::TVerdict::Failed:
            err << "fvn write: " << result.Summary() << (result.NeedsRights ? "; run it as root" : "") << "\n";
            ++failures;
            break;
        }
        for (const std::string& note : result.Notes()) err << "fvn write: drive " << drive.Letter << ": " << note << "\n";
        for (const std::string& name : result.LeftBehind)
            err << "fvn write: could not delete the temporary file " << name << " (run 'fvn cleanup')\n";
        std::optional<marking::TCoverage> measuredCoverage;
        if (!stopped && options.verify && result.Verdict == marking::TVerdict::Marked) {
            marking::TCoverageOptions check;
            bool started = false;
            check.OnProgress = [&](int64_t done, int64_t total) {
                if (!std::exchange(started, true)) progress.Start("  verify " + std::string(1, drive.Letter) + ":", total);
                progress.Update(done);
            };
            marking::TCoverage coverage;
            std::string why;
            const bool measured = marking::MeasureCoverage(drive.Letter, watermark, check, coverage, why);
            progress.Finish();
            if (measured) said << coverage.Line() << "\n" << std::flush;
            else err << "fvn write: drive " << drive.Letter << ": cannot verify: " << why << "\n";
            if (measured) measuredCoverage = coverage;
        }
        jsonDrives.push_back(JsonDriveResult(result, driveRisks[drive.Letter], measuredCoverage));
        if (stopped) break;
    }
    if (options.json) {
        out << "{\"drives\": [";
        for (size_t i = 0; i < jsonDrives.size(); ++i) out << (i == 0 ? "\n  " : ",\n  ") << jsonDrives[i];
        out << (jsonDrives.empty() ? "" : "\n") << "], \"stopped\": "
            << (stopped || StopRequests::Requested() ? "true" : "false") << "}\n" << std::flush;
    }

    if (stopped || StopRequests::Requested()) {
        err << "fvn write: stopped";
        if (StopRequests::Requested()) err << " by " << StopRequests::Name();
        err << "; the watermark may not cover the whole free space\n";
        return 1;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace cli
