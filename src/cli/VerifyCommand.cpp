// fvn verify: reads a drive's raw volume back and tells how much of its free space holds the
// watermark, exactly as a run lays it down.

#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/DriveArgument.h"
#include "cli/Progress.h"
#include "marking/Coverage.h"
#include "marking/KeptMark.h"
#include "marking/MarkingRun.h"
#include "marking/WatermarkFile.h"

namespace cli {

namespace {

void PrintVerifyUsage(std::ostream& out) {
    out << "Usage: fvn verify (--text TEXT | --file FILE) [--sample] DRIVE\n"
           "\n"
           "Reads the raw volume of DRIVE (read only; needs root) and counts the sectors that hold\n"
           "a piece of the watermark as 'fvn write' lays it down, then prints, last:\n"
           "  Drive E: 98.7% of the free space holds the watermark (N of M MB)\n"
           "A kept mark is a file, not free space: its part is left out of the figure.\n"
           "The figure falls when the system trims the free space or files take it.\n"
           "\n"
           "  --text TEXT   the watermark text (line breaks become CR LF, as in the writer)\n"
           "  --file FILE   read the watermark from a watermark file (.fvn)\n"
           "  --sample      read 256 evenly spread MiB only: a quick estimate with its margin\n"
           "\n"
           "DRIVE is a letter (E or E:), UUID=<file system UUID> or a drive's mount point\n"
           "(see 'fvn drives').\n"
           "Exit status: 0 it ran, 1 the volume could not be read, 2 bad input.\n";
}

int UsageError(std::ostream& err, const std::string& message) {
    err << "fvn verify: " << message << "\n\n";
    PrintVerifyUsage(err);
    return 2;
}

}  // namespace

int RunVerifyCommand(const Args& args, std::ostream& out, std::ostream& err) {
    std::optional<std::string> text, file, drive;
    bool sample = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            PrintVerifyUsage(out);
            return 0;
        }
        if (a == "--text" || a == "--file") {
            if (i + 1 >= args.size()) return UsageError(err, a + " needs a value");
            (a == "--text" ? text : file) = args[++i];
        } else if (a == "--sample") {
            sample = true;
        } else if (a.rfind("--", 0) == 0) {
            return UsageError(err, "unknown option " + a);
        } else if (drive) {
            return UsageError(err, "name one drive");
        } else {
            drive = a;
        }
    }
    if (text.has_value() == file.has_value()) return UsageError(err, "give the watermark with exactly one of --text and --file");
    if (!drive) return UsageError(err, "name the drive to verify");

    std::string watermark;
    try {
        watermark = file ? marking::LoadWatermarkFile(*file) : marking::NormalizeLineBreaks(*text);
    } catch (const std::exception& e) {
        err << "fvn verify: " << e.what() << "\n";
        return 2;
    }
    if (const std::string problem = marking::WatermarkProblem(watermark); !problem.empty()) {
        err << "fvn verify: " << problem << "\n";
        return 2;
    }
    std::string error;
    const char letter = ResolveDriveArgument(*drive, error, "verify");
    if (letter == 0) {
        err << "fvn verify: " << error << "\n";
        return 2;
    }

    ProgressReporter progress(err, IsTerminal(StandardStream::Error));
    marking::TCoverageOptions options;
    options.Sample = sample;
    bool started = false;
    options.OnProgress = [&](int64_t done, int64_t total) {
        if (!std::exchange(started, true)) progress.Start("  verify " + std::string(1, letter) + ":", total);
        progress.Update(done);
    };
    marking::TCoverage coverage;
    const bool measured = marking::MeasureCoverage(letter, watermark, options, coverage, error);
    if (started) progress.Finish();
    if (!measured) {
        const bool denied = error.find("denied") != std::string::npos;
        if (denied && !error.empty() && error.back() == '.') error.pop_back();  // the sentence goes on
        err << "fvn verify: " << error << (denied ? "; run it as root" : "") << "\n";
        return 1;
    }
    if (coverage.KeptMarkBytes > 0)
        out << "Drive " << letter << ": a kept mark of " << marking::Megabytes(coverage.KeptMarkBytes)
            << " is in " << marking::KeptMarkName << "; it is not counted as free space\n";
    if (coverage.Sampled)
        out << "Drive " << letter << ": read " << marking::Megabytes(coverage.ReadBytes) << " of "
            << marking::Megabytes(coverage.VolumeBytes) << " spread over the volume\n";
    out << coverage.Line() << "\n";
    return 0;
}

}  // namespace cli
