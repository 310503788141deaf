#pragma once
// A kept mark: one hidden file in a drive's root, filled with the watermark pattern as a run
// lays it down and flushed to the device. Being a file, it is never freed, so neither discard
// nor a trim can take it away; on drives that erase their free space it is the mark that stays.
// One per drive: a new one replaces the old, and only `fvn unmark` (or the user) removes it.
#include <cstdint>
#include <string>

#include "marking/MarkingRun.h"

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

    // "kept mark of 16.8 MB written to /mnt/data/.ferrovane-mark" or "... failed: reason".
    [[nodiscard]] std::string Summary(const TDriveChoice& Drive) const;
};

// Writes the drive's kept mark of Size bytes, replacing the one it had. Refuses, writing nothing,
// when the volume is no longer the chosen one or Size does not fit in the free space.
[[nodiscard]] TKeptMarkResult WriteKeptMark(const TDriveChoice& Drive, const std::string& Watermark, int64_t Size);

// The bytes a kept mark may take on the drive: its free space for the caller and the old mark's
// size, which comes back when it is replaced; -1 when the free space cannot be read.
[[nodiscard]] int64_t KeptMarkRoom(char Letter);

// The size of the drive's kept mark; -1 when it has none.
[[nodiscard]] int64_t KeptMarkSize(char Letter);

// Deletes the drive's kept mark. False with the reason when it cannot; Existed tells whether
// there was one.
[[nodiscard]] bool RemoveKeptMark(char Letter, bool& Existed, std::string& Error);

}  // namespace marking
