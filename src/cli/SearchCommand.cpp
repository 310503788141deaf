// fvn search: finds a piece of the watermark on a raw volume, as the inspector's search does.

#include <cctype>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <vector>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/DriveArgument.h"
#include "cli/Progress.h"
#include "common/TextEncodings.h"
#include "inspector/DirectDisk.h"
#include "inspector/SectorSearch.h"
#include "marking/WatermarkFile.h"
#include "platform/Platform.h"

namespace cli {

namespace {

// Parses the search command line, opens the named volume raw and looks for the text's bytes in
// each encoding a watermark may use, from one sector forward or backward. RunSearchCommand reads
// the options, turns line breaks into CR LF and checks the length. SelectVolume then decides
// whether the argument stands for a drive (letter, UUID= or folder) or is a path to open as it
// stands, and points the TDirDisk at it. The sector search gets one byte string per encoding, in
// SearchEncodings order, so the index of the hit picks the encoding's name back out. Progress is
// drawn only when standard error is the real terminal.
void PrintSearchUsage(std::ostream& out) {
    out << "Usage: fvn search [--from SECTOR] [--backward] TEXT VOLUME\n"
           "\n"
           "Looks for TEXT in the raw sectors of VOLUME and prints where it begins.\n"
           "VOLUME is a drive letter (E or E:), UUID=<file system UUID>, a folder on a mounted\n"
           "volume, a block device or a disk image file. TEXT (up to 65,536 bytes) is looked for\n"
           "in every encoding a watermark is written in: UTF-8 (as fvn and the Linux programs\n"
           "write it), each Windows code page that holds it (as the Windows programs write it)\n"
           "and UTF-16LE; letter case matters, and line breaks are taken as CR LF, as the\n"
           "watermark holds them. The hit says which encoding it was in.\n"
           "\n"
           "  --from SECTOR   start at this sector (default: the first sector, or the last\n"
           "                  one with --backward)\n"
           "  --backward      search towards sector 0 and report the nearest hit that ends\n"
           "                  at or before the start sector\n"
           "\n"
           "Exit status: 0 found, 1 not found, 2 usage error or unreadable volume.\n";
}

// Prints the message and then the usage on the error stream and returns exit status 2, so a caller
// can return its result directly.
int UsageError(std::ostream& err, const std::string& message) {
    err << "fvn search: " << message << "\n\n";
    PrintSearchUsage(err);
    return 2;
}

// Selects what VOLUME names on the disk; false with the reason when it names nothing readable.
bool SelectVolume(inspector::TDirDisk& disk, const std::string& volume, std::string& error) {
    // A block device, an image file or a raw volume name is read as it is; a letter, UUID= or a
    // folder stands for its drive.
    const bool isDrive = IsUuidForm(volume) ||
                         (IsDriveLetterForm(volume) &&
                          (platform::Platform().GetLogicalDrives() &
                           (1u << (std::toupper(static_cast<unsigned char>(volume[0])) - 'A'))) != 0);
    // Stays 0 when the volume is opened by path, so a failure message below names the path and not
    // a drive.
    char letter = 0;
    // "\\.\E:" is a drive's raw volume by its Windows name, which every backend opens.
    const bool isVolumeName = volume.rfind("\\\\.\\", 0) == 0;
    // The error-code form of status does not throw; a path that does not exist sets ec and is then
    // tried as a drive argument.
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(volume, ec);
    // A raw volume name always goes to the device path. Otherwise, anything that is a drive,
    // cannot be queried, does not exist or is a folder is resolved to a drive letter. Only an
    // existing path that is not a folder, such as a device or an image, is opened as it stands.
    if (!isVolumeName && (isDrive || ec || !std::filesystem::exists(st) || std::filesystem::is_directory(st))) {
        // ResolveDriveArgument returns 0 and fills error when the argument names no drive, and
        // that reason is passed up unchanged.
        letter = ResolveDriveArgument(volume, error, "search");
        if (letter == 0) return false;
        // A letter the disk already has would not be queried again; another letter is.
        disk.SetDevicePath({});
        disk.SetDriveName(letter);
    } else {
        disk.SetDevicePath(volume);
    }
    // A sector count of 0 stands for a volume that could not be opened or read. A non-empty
    // FailureReason is added in parentheses, as in "cannot read drive E: (reason)".
    if (disk.TotalSectors() == 0) {
        const std::string name = letter != 0 ? "drive " + std::string(1, letter) + ":" : volume;
        const std::string reason = disk.FailureReason();
        error = "cannot read " + name + (reason.empty() ? "" : " (" + reason + ")");
        return false;
    }
    return true;
}

}  // namespace

// Returns 0 when the text is found, 1 when it is not, and 2 for a usage error or an unreadable
// volume.
int RunSearchCommand(const Args& args, std::ostream& out, std::ostream& err) {
    bool backward = false;
    bool haveFrom = false;
    uint64_t from = 0;
    std::vector<std::string> positional;
    // After "--" every argument is positional, so a TEXT that begins with a dash can still be
    // given.
    bool optionsEnd = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // --help prints the usage and ends the command at once, unless "--" came before it or an
        // earlier argument was already refused.
        if (!optionsEnd && (a == "--help" || a == "-h")) {
            PrintSearchUsage(out);
            return 0;
        }
        if (!optionsEnd && a == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && a == "--backward") {
            backward = true;
        } else if (!optionsEnd && (a == "--from" || a.rfind("--from=", 0) == 0)) {
            std::string value;
            if (a == "--from") {
                if (i + 1 >= args.size()) return UsageError(err, "--from needs a sector number");
                value = args[++i];
            } else {
                // Drops the 7 characters of "--from=" to leave the number.
                value = a.substr(7);
            }
            // from_chars takes decimal digits only, with no sign or spaces. An out-of-range value
            // sets ec, and trailing characters leave end short, so "12x", "-1" and "" are all
            // refused.
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), from);
            if (ec != std::errc() || end != value.data() + value.size() || value.empty())
                return UsageError(err, "'" + value + "' is not a sector number");
            haveFrom = true;
        } else if (!optionsEnd && a.size() > 1 && a[0] == '-' && a != "-") {
            return UsageError(err, "unknown option '" + a + "'");
        } else {
            positional.push_back(a);
        }
    }
    // Exactly two positional arguments are needed: TEXT first, then VOLUME.
    if (positional.size() != 2) return UsageError(err, "give the TEXT and the VOLUME");
    // Line breaks as the watermark holds them, CR LF, whatever the shell passed.
    const std::string text = marking::NormalizeLineBreaks(positional[0]);
    const std::string volume = SystemName(positional[1]);
    // Never found, so it would only read the whole volume to say so.
    if (text.empty()) return UsageError(err, "the TEXT is empty");
    if (text.size() > inspector::TSectorSearch::MaxTextBytes)
        return UsageError(err, "the TEXT is longer than 65,536 bytes");

    inspector::TDirDisk disk;
    std::string error;
    if (!SelectVolume(disk, volume, error)) {
        err << "fvn search: " << error << "\n";
        return 2;
    }
    // At least 1 here, since SelectVolume refuses a zero count, so total - 1 below cannot wrap
    // around.
    const uint64_t total = disk.TotalSectors();
    if (haveFrom && from >= total) {
        err << "fvn search: sector " << from << " is beyond the last sector (" << total - 1 << ")\n";
        return 2;
    }
    // Without --from, a forward search starts at sector 0 and a backward one at the last sector,
    // total - 1.
    const uint64_t start = haveFrom ? from : (backward ? total - 1 : 0);

    inspector::TSectorSearch search(disk);
    // Progress is shown only when err is std::cerr itself and standard error is a terminal, so
    // output sent to a caller's own stream carries no progress bar.
    const bool terminal = &err == &std::cerr && IsTerminal(StandardStream::Error);
    ProgressReporter progress(err, terminal);
    const int64_t bps = disk.BytesPerSector();
    // The number of sectors between the start and the far end. Backward from sector 10 that is 11
    // (10 down to 0); forward from 10 on a 100-sector volume it is 90.
    const int64_t span = backward ? static_cast<int64_t>(start) + 1 : static_cast<int64_t>(total) - start;
    if (terminal) {
        progress.Start("Searching", span * bps);
        search.OnProgress = [&](uint64_t s) {
            // The first chunk may begin before the start sector: nothing is done before it.
            const uint64_t done = backward ? (start > s ? start - s : 0) : (s > start ? s - start : 0);
            progress.Update(static_cast<int64_t>(done) * bps);
        };
    }
    // One entry per encoding; texts keeps the same order, so result.FoundText indexes encodings
    // below.
    const std::vector<common::TEncodedText> encodings = common::SearchEncodings(text);
    std::vector<std::string> texts;
    for (const common::TEncodedText& e : encodings) texts.push_back(e.Bytes);
    const inspector::TSearchResult result =
        search.Run(texts, start, backward ? inspector::TSearchDirection::sdBackward : inspector::TSearchDirection::sdForward);
    if (terminal) progress.Finish();

    // Unreadable sectors are reported but do not change the exit status: a search that still found
    // nothing returns 1.
    if (result.UnreadableSectors > 0) {
        err << "fvn search: " << result.UnreadableSectors << " sectors could not be read and were not searched ("
            << result.LastReadFailure.Text() << ")\n";
    }
    if (result.FoundSector < 0) {
        out << "not found\n";
        return 1;
    }
    // The position from the start of the volume. With 512-byte sectors, sector 3 at offset 100
    // gives byte 1636.
    const int64_t byte = result.FoundSector * bps + result.FoundOffset;
    out << "found at sector " << result.FoundSector << ", offset " << result.FoundOffset << " (byte " << byte << ") in "
        << encodings[static_cast<size_t>(result.FoundText)].Encoding << "\n";
    return 0;
}

}  // namespace cli
