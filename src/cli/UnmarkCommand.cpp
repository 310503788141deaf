// fvn unmark: removes the kept mark that `fvn write --keep-mark` left in a drive's root.
#include <ostream>
#include <string>

#include "cli/Commands.h"
#include "cli/DriveArgument.h"
#include "marking/KeptMark.h"
#include "marking/MarkingRun.h"

namespace cli {

namespace {

// Removes a drive's kept mark file. The argument is resolved to one drive letter, and the drive is
// chosen and held the way a marking run holds it before RemoveKeptMark is called, so no run works
// on the volume while the file is removed. RemoveKeptMark reports through existed whether a mark
// was there, which separates "removed" from "had none"; both that case and a failed delete exit
// with 1.
void PrintUnmarkUsage(std::ostream& out) {
    out << "Usage: fvn unmark DRIVE\n"
           "\n"
           "Deletes the drive's kept mark (the hidden file " << marking::KeptMarkName << " in its root).\n"
           "Only a kept mark is deleted: a link, a folder, a device or a file that holds no\n"
           "watermark under that name is left alone. The watermark on the free space is not touched.\n"
           "\n"
           "Exit status: 0 removed, 1 the drive has none or it could not be deleted, 2 bad input.\n";
}

}  // namespace

int RunUnmarkCommand(const Args& args, std::ostream& out, std::ostream& err) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        PrintUnmarkUsage(out);
        return 0;
    }
    // Exactly one argument is accepted, and one beginning with "--" (other than a lone --help) is
    // refused as bad input.
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
        err << "fvn unmark: name one drive\n\n";
        PrintUnmarkUsage(err);
        return 2;
    }
    std::string error;
    const char letter = ResolveDriveArgument(args[0], error, "unmark");
    if (letter == 0) {
        err << "fvn unmark: " << error << "\n";
        return 2;
    }
    // Held as a run holds it: its own volume, and no run working there meanwhile.
    const std::optional<marking::TDriveChoice> drive = marking::ChooseDrive(letter, &error);
    marking::TDriveHold hold;
    // When ChooseDrive finds no drive it fills error, so one message line serves a failed choice
    // and a failed hold alike.
    if (!drive || !hold.Take(*drive, error)) {
        err << "fvn unmark: drive " << letter << ": " << error << "\n";
        return 1;
    }
    bool existed = false;
    if (!marking::RemoveKeptMark(letter, {}, existed, error)) {
        err << "fvn unmark: drive " << letter << ": the kept mark could not be deleted: " << error << "\n";
        return 1;
    }
    // A successful call with existed false means there was nothing to delete, which still counts
    // as failure.
    if (!existed) {
        err << "fvn unmark: drive " << letter << ": has no kept mark\n";
        return 1;
    }
    out << "Drive " << letter << ": kept mark removed\n";
    return 0;
}

}  // namespace cli
