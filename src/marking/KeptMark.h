#pragma once
// A kept mark: one hidden file in a drive's root, filled with the watermark pattern as a run
// lays it down and flushed to the device. Being a file, it is never freed, so neither discard
// nor a trim can take it away; on drives that erase their free space it is the mark that stays.
// One per drive: a new one replaces the old, and only `fvn unmark` (or the user) removes it.
#include <cstdint>
#include <string>

#include "marking/DriveChoice.h"

namespace marking {

// The file's name in the drive's root. It does not match the temporary files' mask, so no
// clean-up ever takes it for a leftover.
inline constexpr const char* KeptMarkName = ".ferrovane-mark";

// The default size the wizard offers.
inline constexpr int64_t DefaultKeptMarkSize = 64ll << 20;

// "16M" is 16,777,216: bytes with an optional K, M or G (powers of 1,024). False for anything
// else, zero, or more than 1 TiB.
[[nodiscard]] bool ParseKeptMarkSize(const std::string& Text, int64_t& Bytes);

struct TKeptMarkResult {
    bool Written = false;
    int64_t Bytes = 0;              // bytes written and flushed
    bool StoredCompressed = false;  // the file system compresses it: the raw disk does not show it
    std::string Reason;             // why it failed, in the user's words

    // "kept mark of 16.0 MiB written to /mnt/data/.ferrovane-mark" or "... failed: reason".
    [[nodiscard]] std::string Summary(const TDriveChoice& Drive) const;
    // "kept mark of 16.0 MiB written to /mnt/data/.ferrovane-mark", for a drive's notes.
    [[nodiscard]] std::string Note(const TDriveChoice& Drive) const;
};

// Empty when the drive's root has no entry named KeptMarkName, or a kept mark (a file of one
// pattern block over and over, this watermark's or an earlier one's); else why that entry is
// none of ours and is left alone.
[[nodiscard]] std::string KeptMarkProblem(char Letter, const std::string& Watermark);
// Writes the drive's kept mark of Size bytes under a new name and puts it in place of the one it
// had. The caller holds the drive pinned. Refuses, writing nothing, when Size does not fit in the
// free space or an entry of the name is none of ours.
[[nodiscard]] TKeptMarkResult WriteKeptMark(const TDriveChoice& Drive, const std::string& Watermark, int64_t Size);

// The bytes a kept mark may take on the drive: its free space for the caller (an old mark is
// replaced only once the new one is whole on the disk); -1 when the free space cannot be read.
[[nodiscard]] int64_t KeptMarkRoom(char Letter);

// The size of the drive's kept mark; -1 when it has none.
[[nodiscard]] int64_t KeptMarkSize(char Letter);

// Deletes the drive's kept mark, and only a kept mark. False with the reason when it cannot;
// Existed tells whether anything carried the name.
[[nodiscard]] bool RemoveKeptMark(char Letter, const std::string& Watermark, bool& Existed, std::string& Error);

}  // namespace marking
