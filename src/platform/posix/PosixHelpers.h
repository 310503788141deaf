#pragma once
// What the POSIX backend's files share: path and mask helpers, identities of folders and
// mounts, locks, and the btrfs and discard details. Internal to the backend.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/Platform.h"

namespace platform::posix {

// The calling thread's last error and its context (the backend's GetLastError).
extern thread_local uint32_t t_lastError;
extern thread_local FailureContext t_failure;

char Upper(char c);
char Lower(char c);
// "E:", "E:\...", "e:/..." (and the drive-relative "E:name", taken from the root).
bool SplitDrivePath(const std::string& path, char& letter, std::string& rest);
// Win32 masks: '*' any run, '?' one character, letters compared without regard to case.
bool MaskMatches(const std::string& mask, const std::string& name);
// A file without its owner's write permission stands for a file with the read-only attribute.
bool IsReadOnlyFile(const struct stat& st);
// statvfs (and stat) of a path relative to a folder, through one descriptor of the path itself.
bool StatVolume(int dirFd, const std::string& path, struct statvfs& sv, struct stat* st);
uint32_t AttributesOf(const std::string& name, const struct stat& st);
// A file system that cannot do O_DIRECT for this transfer gets buffered I/O for the rest of
// the file's life; O_DSYNC stays.
bool DropDirectIo(int fd);
std::string CanonicalPath(const std::string& path);
bool PathWithin(const std::string& path, const std::string& folder);
// The volume, mount and folder a path (or, with an empty path, an open folder) stands for.
bool IdentityAt(int dirFd, const std::string& path, VolumeIdentity& identity);
// Whether another open file description holds a lock on the whole file.
bool LockedByOther(int fd);
int OpenFolder(int dirFd, const std::string& path);
// FUSE file systems keep an open deleted file as a hidden leftover (".fuse_hidden...").
inline constexpr long kFuseMagic = 0x65735546;
// btrfs compresses a file's data unless the file has no copy-on-write.
inline constexpr long kBtrfsMagic = 0x9123683E;
bool OnBtrfs(int fd);
// Waits until the block device's discard count stands still.
void WaitForDiscards(int fd);
// Asks btrfs to store an empty file as written: no copy-on-write, no compression.
void AskForNoCopyOnWrite(int fd);
std::string RegistryName(const std::string& text);

}  // namespace platform::posix
