#pragma once
// Temporary fill files that an interrupted run left in the root folders of the fixed drives.
// The wizard offers to delete them at start-up; `fvn cleanup` does the same from a terminal.
#include <string>
#include <vector>

namespace marking {

// Appends the full path of every file (not folder) in Folder whose name matches Mask.
// Hidden and system files count; subfolders are not entered.
void ListFilesByMask(std::vector<std::string>& List, const std::string& Folder, const std::string& Mask);

// Whether a name has the form the engine gives its pieces: 8 upper-case hexadecimal digits and
// the extension, "0A1B2C3D.FVNTMP". A user's "report.fvntmp" is not one.
[[nodiscard]] bool IsPieceName(const std::string& Name);

// The pieces an interrupted run left in the root folders ("C:\"): regular files with a piece's
// name, never links, FIFOs, devices or folders. With FixedOnly, roots that are not fixed drives
// are passed over (the start-up clean-up leaves removable and network drives alone).
// A drive that a live run holds is passed over (its pieces are that run's) and, when HeldDrives
// is given, its letter is added there.
[[nodiscard]] std::vector<std::string> FindLeftoverFiles(const std::vector<std::string>& RootPaths,
                                                         bool FixedOnly = true, std::vector<char>* HeldDrives = nullptr);

// The same over every present fixed drive, in letter order.
[[nodiscard]] std::vector<std::string> FindLeftoverFiles(std::vector<char>* HeldDrives = nullptr);

struct TLeftoverDeletion {
    std::vector<std::string> Deleted;
    std::vector<std::string> InUse;        // held by a run that is still going: left alone
    std::vector<std::string> Failed;       // files that stay, in list order
    std::vector<std::string> FailReasons;  // why, one per entry of Failed
};

// Deletes the files in list order, each drive held meanwhile as a run holds it; a file that
// cannot be deleted is skipped, and so is every file of a drive that a live run holds. Only
// regular files with one name, the caller's or the administrator's, are deleted.
[[nodiscard]] TLeftoverDeletion DeleteLeftoverFiles(const std::vector<std::string>& Files);

}  // namespace marking
