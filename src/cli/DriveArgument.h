#pragma once
#include <string>

namespace cli {

// "E", "E:", "e:\" or "e:/": the form of a drive letter.
[[nodiscard]] bool IsDriveLetterForm(const std::string& argument);

// "UUID=..." (either case): a drive named by its file system's UUID.
[[nodiscard]] bool IsUuidForm(const std::string& argument);

// A drive named on the command line: the letter of a present drive, UUID=<its file system's
// UUID> (letter case does not matter), or a drive's mount point (symbolic links resolved; a
// folder named like a letter counts as a path when no drive has that letter). Any other path is refused, with the drive that holds it named, so a folder
// whose mount failed, or a tmpfs, never stands in for a drive. Returns the upper-case letter,
// or 0 with the reason in error; `purpose` says what the drive is named for ("mark", "search").
[[nodiscard]] char ResolveDriveArgument(const std::string& argument, std::string& error,
                                        const std::string& purpose = "mark");

}  // namespace cli
