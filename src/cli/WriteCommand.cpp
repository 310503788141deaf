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
#include "common/AdministratorRights.h"
#include "engine/SpaceEraser.h"
#include "marking/Coverage.h"
#include "marking/DriveRisks.h"
#include "marking/KeptMark.h"
#include "marking/MarkingRun.h"
#include "marking/WatermarkFile.h"
#include "platform/Platform.h"

namespace cli {

namespace {

// Runs one watermark pass over the free space of each named drive and reports a verdict per drive.
// RunWriteCommand first checks everything in order: the options, the watermark, then every drive
// (that it resolves, that CheckDrive accepts it, and that it is listed only once), and last each
// drive's erase risks and room for a kept mark. It leaves with status 2 before anything is written
// if any of these checks fails. After Prepare, MarkDrive runs drive by drive, with callbacks that
// feed the progress bar and pass a stop request on through RequestStop. Results go out as text or
// JSON, and the exit status is 1 for a stop or failure, otherwise 3 when a drive could not be read
// back, otherwise 0.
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
           "  --verify           read back every sector of each drive's raw volume, not an evenly\n"
           "                     spread sample, before it counts as marked (root)\n"
           "  --force            write also on a drive whose freed blocks are erased at once\n"
           "  --json             the result as one JSON object on standard output, the text on\n"
           "                     standard error (the shape is in fvn(1))\n"
           "  --write-size BYTES bytes per write call (a multiple of 65536; default "
        << marking::RecommendedWriteSize << ")\n"
           "\n"
           "DRIVE is a letter (E or E:), UUID=<file system UUID> or a drive's mount point (see\n"
           "'fvn drives'); a folder that is not a drive's mount point is refused.\n"
           "A drive counts as marked only when its raw volume, read back after the run, shows the\n"
           "watermark on at least 90% of the free space that can be filled.\n"
           "What may erase the mark later (see 'fvn drives --long') is printed before writing; a\n"
           "drive that discards freed blocks at once is refused unless --keep-mark or --force is given.\n"
           "Exit status: 0 every drive was marked, 1 a drive failed or the run was stopped,\n"
           "2 bad input (nothing was written), 3 written but not verified: the raw volume of a\n"
           "drive could not be read back (no rights, or a network or FUSE file system).\n";
}

// The parsed command line; after ParseOptions succeeds, exactly one of text and file is set and
// drives is not empty.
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
        // Takes the next argument as the option's value and moves i past it. At the end of args it
        // sets error and returns nothing.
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
            // strtoll leaves end at the start when it reads no digits, and short of the terminator
            // when text follows. An overflow gives LLONG_MAX, which the upper bound refuses. For
            // example 131072 passes, and 100000 fails as not a multiple of 65536.
            const long long n = std::strtoll(v->c_str(), &end, 10);
            if (end == v->c_str() || *end != '\0' || n < 65536 || n > 256LL * 1024 * 1024 || n % 65536 != 0) {
                error = "--write-size must be a multiple of 65536 between 65536 and 268435456";
                return false;
            }
            // The cast is safe in range, since the maximum, 268435456, is below 2^31.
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
            // Everything after "--" is a drive, even a name that begins with a dash.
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
    // --help anywhere, even after "--", prints the usage before any parsing or other work.
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            PrintWriteUsage(out);
            return 0;
        }
    // A run killed earlier may have left the system's low-disk-space warnings off: every start
    // puts that right, also one that goes no further than its arguments.
    TSpaceEraser::MendLowDiskSpaceBroadcast();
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
        // The watermark file or text becomes the bytes to write; a read or format error throws and
        // ends the command with status 2.
        watermark = options.file ? marking::LoadWatermarkFile(SystemName(*options.file)) : marking::WatermarkOfText(*options.text);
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
        std::string why;
        // When ChooseDrive fails, why holds its reason and is reported as the problem. Otherwise
        // CheckDrive says what stands against running on this drive and whether rights are
        // lacking.
        const std::optional<marking::TDriveChoice> drive = marking::ChooseDrive(letter, &why);
        bool needsRights = false;
        std::string problem = drive ? run.CheckDrive(*drive, &needsRights) : why;
        if (!problem.empty() && problem.back() == '.') problem.pop_back();  // the sentence goes on
        if (!problem.empty()) {
            err << "fvn write: drive " << (drive ? marking::DriveLabel(*drive) : std::string(1, letter) + ":") << ": "
                << problem << (needsRights ? std::string("; run it as ") + common::AdministratorName() : std::string())
                << "; nothing was written\n";
            return 2;
        }
        bool seen = false;
        // A drive named twice is marked once, at the place of its first mention, though the checks
        // above run again for each mention.
        for (const auto& chosen : drives) seen = seen || chosen.Letter == letter;
        if (!seen) drives.push_back(*drive);
    }

    // What may erase the mark is told before anything is written; a drive that discards its
    // freed blocks at once would show nothing seconds after the run, so it needs the user's word.
    std::map<char, std::vector<platform::EraseRisk>> driveRisks;
    for (const marking::TDriveChoice& drive : drives) {
        const std::vector<platform::EraseRisk> risks = marking::ReadEraseRisks(drive.Letter);
        driveRisks[drive.Letter] = risks;
        // Refused only when the risks say freed blocks are erased at once and neither --force nor
        // --keep-mark was given; the message shows the first risk in the list.
        if (marking::ErasesAtOnce(risks) && !options.force && options.keepMark == 0) {
            err << "fvn write: drive " << marking::DriveLabel(drive) << ": " << marking::RiskText(risks.front())
                << "\nfvn write: nothing was written; give --keep-mark SIZE to keep a mark that stays, or --force to "
                   "write anyway\n";
            return 2;
        }
        // Checked only with --keep-mark; a non-empty answer names what stands in the way of the
        // kept mark on this drive.
        if (const std::string inTheWay = options.keepMark > 0 ? marking::KeptMarkProblem(drive.Letter, watermark) : "";
            !inTheWay.empty()) {
            err << "fvn write: drive " << marking::DriveLabel(drive) << ": " << inTheWay << "; nothing was written\n";
            return 2;
        }
        // room is asked for even without --keep-mark but compared only when a size was given. A
        // negative room is shown as 0.
        if (const int64_t room = marking::KeptMarkRoom(drive.Letter); options.keepMark > 0 && options.keepMark > room) {
            err << "fvn write: drive " << marking::DriveLabel(drive) << ": a kept mark of " << marking::Megabytes(options.keepMark)
                << " does not fit in its free space of " << marking::Megabytes(std::max<int64_t>(room, 0))
                << "; nothing was written\n";
            return 2;
        }
        // Every risk of a drive that passed is printed as a warning, including the one that
        // --force or --keep-mark let through.
        for (const platform::EraseRisk& risk : risks)
            err << "fvn write: warning: drive " << marking::DriveLabel(drive) << ": " << marking::RiskText(risk) << "\n";
    }

    StopRequests stopRequests;
    // A failed Prepare counts as a run error, status 1, not as bad input.
    if (!run.Prepare(watermark, error)) {
        err << "fvn write: " << error << "\n";
        return 1;
    }

    ProgressReporter progress(err, IsTerminal(StandardStream::Error));
    run.OnDriveStart = [&](const marking::TDriveChoice& drive, int64_t total) {
        err << "Writing the watermark on the free space of drive " << marking::DriveLabel(drive) << "\n";
        progress.Start("  " + std::string(1, drive.Letter) + ":", total);
    };
    run.OnProgress = [&](int64_t value, int64_t) {
        progress.Update(value);
        // Each progress call checks for a stop and hands it to the run; the drive loop below also
        // stops before starting the next drive.
        if (StopRequests::Requested()) run.RequestStop();
    };

    // With --json, standard output holds the JSON alone and the lines for people go to standard error.
    std::ostream& said = options.json ? err : out;
    std::vector<std::string> jsonDrives;

    run.OnKeptMarkStart = [&](const marking::TDriveChoice& drive) {
        err << "Keeping a mark of " << marking::Megabytes(options.keepMark) << " on drive " << marking::DriveLabel(drive) << "\n";
    };
    bool checking = false;
    // checking is reset before each drive, so the read-back bar starts once per drive, labelled
    // with the drive being checked.
    run.OnReadBackProgress = [&](int64_t done, int64_t total) {
        if (!std::exchange(checking, true)) progress.Start("  check " + std::string(1, run.CurrentDrive().Letter) + ":", total);
        progress.Update(done);
        if (StopRequests::Requested()) run.RequestStop();
    };
    marking::TRunOptions runOptions;
    runOptions.KeptMarkBytes = options.keepMark;
    // --verify asks for a read-back of every sector instead of a spread sample.
    runOptions.FullReadBack = options.verify;

    int failures = 0;
    int unverified = 0;
    bool stopped = false;
    for (const marking::TDriveChoice& drive : drives) {
        // A stop between drives leaves the remaining drives unmarked and without a JSON entry.
        if (StopRequests::Requested()) {
            stopped = true;
            break;
        }
        checking = false;
        const marking::TDriveResult result = run.MarkDrive(drive, runOptions);
        // The bar is closed after each drive, whatever its verdict.
        progress.Finish();
        // Marked and NoFreeSpace count as success. WrittenNotVerified adds to unverified, giving
        // status 3 unless something worse happened. Stopped ends the loop after its notes and
        // JSON. Failed adds to failures, but the next drive is still tried.
        switch (result.Verdict) {
        case marking::TVerdict::Marked:
        case marking::TVerdict::NoFreeSpace:
            said << result.Summary() << "\n" << std::flush;
            break;
        case marking::TVerdict::WrittenNotVerified:
            err << "fvn write: " << result.Summary() << "\n";
            ++unverified;
            break;
        case marking::TVerdict::Stopped:
            err << "fvn write: " << result.Summary() << "\n";
            stopped = true;
            break;
        case marking::TVerdict::Failed:
            err << "fvn write: " << result.Summary()
                << (result.NeedsRights ? std::string("; run it as ") + common::AdministratorName() : std::string()) << "\n";
            ++failures;
            break;
        }
        for (const std::string& note : result.Notes()) err << "fvn write: drive " << drive.Letter << ": " << note << "\n";
        // Every drive that ran gets a JSON object, including a stopped or failed one.
        jsonDrives.push_back(JsonDriveResult(result, result.Risks, result.Coverage));
        if (stopped) break;
    }
    if (options.json) {
        out << "{\"drives\": [";
        for (size_t i = 0; i < jsonDrives.size(); ++i) out << (i == 0 ? "\n  " : ",\n  ") << jsonDrives[i];
        // "stopped" is true when a drive stopped, or when a stop request arrived after the last
        // drive finished.
        out << (jsonDrives.empty() ? "" : "\n") << "], \"stopped\": "
            << (stopped || StopRequests::Requested() ? "true" : "false") << "}\n" << std::flush;
    }

    // A stop outranks failures and unverified drives: status 1, naming the signal when a stop was
    // requested.
    if (stopped || StopRequests::Requested()) {
        err << "fvn write: stopped";
        if (StopRequests::Requested()) err << " by " << StopRequests::Name();
        err << "; the watermark may not cover the whole free space\n";
        return 1;
    }
    if (failures > 0) return 1;
    // 3 only when nothing failed or stopped but some drive could not be read back.
    return unverified > 0 ? 3 : 0;
}

}  // namespace cli
