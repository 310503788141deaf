// fvn cleanup: the writer's start-up offer to delete the temporary fill files that an
// interrupted run left in the root folders of the fixed drives.

#include <iostream>
#include <map>
#include <string>

#include "cli/Commands.h"
#include "engine/SpaceEraser.h"
#include "cli/Console.h"
#include "cli/DriveArgument.h"
#include "common/PathUtils.h"
#include "platform/Platform.h"
#include "marking/LeftoverFiles.h"

namespace cli {

namespace {

void PrintCleanupUsage(std::ostream& out) {
    out << "Usage: fvn cleanup [--yes] [DRIVE...]\n"
           "\n"
           "Lists the temporary files (8 hexadecimal digits and .FVNTMP) that an interrupted run\n"
           "left in the root folders of the fixed drives, or of the DRIVEs named, and deletes them\n"
           "after asking. Files a running marking holds are left alone. Other files, links, FIFOs\n"
           "and folders are never touched. Without a terminal nothing is deleted unless --yes is given.\n"
           "\n"
           "  --yes   delete without asking\n"
           "\n"
           "DRIVE is a letter (E or E:), UUID=<file system UUID> or a drive's mount point.\n"
           "Exit status: 0 nothing left over, or all deleted; 1 files remain; 2 a usage error.\n";
}

// "C:\1A2B3C4D.FVNTMP" with the native path beside it, so the user finds the file.
std::string Described(const std::string& file, const std::map<char, std::string>& mountPoints) {
    // A name shorter than "C:\" is printed as it is. Otherwise file[0] is taken as the drive
    // letter and the first three characters are cut off before the rest is joined onto that
    // drive's mount point.
    if (file.size() < 3) return file;
    const auto found = mountPoints.find(file[0]);
    if (found == mountPoints.end() || found->second.empty()) return file;
    return file + "  (" + common::JoinPath(found->second, file.substr(3)) + ")";
}

}  // namespace

int RunCleanupCommand(const Args& args, std::ostream& out, std::ostream& err) {
    // The clean-up after a killed run also puts back the low-disk-space warnings it left off.
    TSpaceEraser::MendLowDiskSpaceBroadcast();
    bool yes = false;
    std::vector<std::string> roots;
    for (const std::string& a : args) {
        if (a == "--yes" || a == "-y") {
            yes = true;
        } else if (a == "--help" || a == "-h") {
            PrintCleanupUsage(out);
            return 0;
        } else if (a.size() > 1 && a[0] == '-') {
            err << "fvn cleanup: unknown option '" << a << "'\n";
            PrintCleanupUsage(err);
            return 2;
        } else {
            std::string error;
            // The purpose "clean up" is not "search", so the drive must also pass ChooseDrive. A
            // result of 0 means the argument was refused, and the reason is in `error`.
            const char letter = ResolveDriveArgument(a, error, "clean up");
            if (letter == 0) {
                err << "fvn cleanup: " << error << "\n";
                return 2;
            }
            // Each named drive becomes a root in the "E:\" form.
            roots.push_back(std::string(1, letter) + ":\\");
        }
    }

    // This maps each letter to its mount point for Described. When a letter appears twice, the
    // later entry overwrites the earlier one.
    std::map<char, std::string> mountPoints;
    for (const platform::DriveEntry& entry : platform::Platform().GetDriveTable())
        mountPoints[entry.Letter] = entry.MountPoint;

    std::vector<char> held;
    // With no DRIVE argument the overload without roots is used. Named roots are passed with the
    // flag marked FixedOnly set to false. Either way, `held` collects the letters that were
    // skipped.
    const std::vector<std::string> files =
        roots.empty() ? marking::FindLeftoverFiles(&held) : marking::FindLeftoverFiles(roots, /*FixedOnly=*/false, &held);
    for (const char letter : held)
        out << "Drive " << letter << ": skipped: a run is marking it, and its temporary files are that run's\n";
    // Skipped drives are reported even when nothing is found, and the exit status is still 0.
    if (files.empty()) {
        out << "No leftover temporary files found.\n";
        return 0;
    }
    out << "Leftover temporary files:\n";
    for (const std::string& file : files) out << "  " << Described(file, mountPoints) << '\n';

    if (!yes) {
        // Without --yes and without a terminal on standard input, nothing is read and the status
        // is 1.
        if (!IsTerminal(StandardStream::Input)) {
            err << "fvn cleanup: nothing deleted; without a terminal, run 'fvn cleanup --yes' to delete "
                << (files.size() == 1 ? "it" : "them") << ".\n";
            return 1;
        }
        err << "Delete " << files.size() << " leftover temporary file(s)? [y/N] " << std::flush;
        std::string answer;
        std::getline(std::cin, answer);
        // Only these four answers confirm. An empty line, or end of input that leaves `answer`
        // empty, counts as no.
        if (answer != "y" && answer != "Y" && answer != "yes" && answer != "Yes") {
            out << "Nothing deleted.\n";
            return 1;
        }
    }

    const marking::TLeftoverDeletion result = marking::DeleteLeftoverFiles(files);
    for (const std::string& file : result.Deleted) out << "Deleted " << file << '\n';
    for (const std::string& file : result.InUse)
        out << "Left alone " << file << ": a marking that is still running holds it\n";
    // Failed and FailReasons are read as parallel lists, matched by index.
    for (size_t i = 0; i < result.Failed.size(); ++i)
        err << "fvn cleanup: could not delete " << result.Failed[i] << ": " << result.FailReasons[i] << '\n';
    out << result.Deleted.size() << " of " << files.size() << " file(s) deleted.\n";
    // The status depends only on Failed. Files left in place because a marking holds them still
    // give 0.
    return result.Failed.empty() ? 0 : 1;
}

}  // namespace cli
