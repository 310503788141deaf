#pragma once
// Win32 error numbers, defined here so that every backend speaks the same codes.
// The values are the documented Win32 ones; the POSIX backend maps errno onto them.
#include <cstdint>
#include <string>

// <winerror.h> defines the same names as macros: set aside here, put back at the end.
#pragma push_macro("ERROR_SUCCESS")
#undef ERROR_SUCCESS
#pragma push_macro("ERROR_INVALID_FUNCTION")
#undef ERROR_INVALID_FUNCTION
#pragma push_macro("ERROR_FILE_NOT_FOUND")
#undef ERROR_FILE_NOT_FOUND
#pragma push_macro("ERROR_PATH_NOT_FOUND")
#undef ERROR_PATH_NOT_FOUND
#pragma push_macro("ERROR_TOO_MANY_OPEN_FILES")
#undef ERROR_TOO_MANY_OPEN_FILES
#pragma push_macro("ERROR_ACCESS_DENIED")
#undef ERROR_ACCESS_DENIED
#pragma push_macro("ERROR_INVALID_HANDLE")
#undef ERROR_INVALID_HANDLE
#pragma push_macro("ERROR_NOT_ENOUGH_MEMORY")
#undef ERROR_NOT_ENOUGH_MEMORY
#pragma push_macro("ERROR_INVALID_DRIVE")
#undef ERROR_INVALID_DRIVE
#pragma push_macro("ERROR_NO_MORE_FILES")
#undef ERROR_NO_MORE_FILES
#pragma push_macro("ERROR_WRITE_PROTECT")
#undef ERROR_WRITE_PROTECT
#pragma push_macro("ERROR_NOT_READY")
#undef ERROR_NOT_READY
#pragma push_macro("ERROR_CRC")
#undef ERROR_CRC
#pragma push_macro("ERROR_SEEK")
#undef ERROR_SEEK
#pragma push_macro("ERROR_WRITE_FAULT")
#undef ERROR_WRITE_FAULT
#pragma push_macro("ERROR_READ_FAULT")
#undef ERROR_READ_FAULT
#pragma push_macro("ERROR_GEN_FAILURE")
#undef ERROR_GEN_FAILURE
#pragma push_macro("ERROR_SHARING_VIOLATION")
#undef ERROR_SHARING_VIOLATION
#pragma push_macro("ERROR_LOCK_VIOLATION")
#undef ERROR_LOCK_VIOLATION
#pragma push_macro("ERROR_HANDLE_EOF")
#undef ERROR_HANDLE_EOF
#pragma push_macro("ERROR_NOT_SUPPORTED")
#undef ERROR_NOT_SUPPORTED
#pragma push_macro("ERROR_DEV_NOT_EXIST")
#undef ERROR_DEV_NOT_EXIST
#pragma push_macro("ERROR_FILE_EXISTS")
#undef ERROR_FILE_EXISTS
#pragma push_macro("ERROR_INVALID_PARAMETER")
#undef ERROR_INVALID_PARAMETER
#pragma push_macro("ERROR_DISK_FULL")
#undef ERROR_DISK_FULL
#pragma push_macro("ERROR_INVALID_NAME")
#undef ERROR_INVALID_NAME
#pragma push_macro("ERROR_NEGATIVE_SEEK")
#undef ERROR_NEGATIVE_SEEK
#pragma push_macro("ERROR_DIR_NOT_EMPTY")
#undef ERROR_DIR_NOT_EMPTY
#pragma push_macro("ERROR_BUSY")
#undef ERROR_BUSY
#pragma push_macro("ERROR_ALREADY_EXISTS")
#undef ERROR_ALREADY_EXISTS
#pragma push_macro("ERROR_FILENAME_EXCED_RANGE")
#undef ERROR_FILENAME_EXCED_RANGE
#pragma push_macro("ERROR_DIRECTORY")
#undef ERROR_DIRECTORY
#pragma push_macro("ERROR_IO_DEVICE")
#undef ERROR_IO_DEVICE
#pragma push_macro("ERROR_NOT_SAME_DEVICE")
#undef ERROR_NOT_SAME_DEVICE
#pragma push_macro("ERROR_BAD_FILE_TYPE")
#undef ERROR_BAD_FILE_TYPE
#pragma push_macro("ERROR_MOUNT_POINT_NOT_RESOLVED")
#undef ERROR_MOUNT_POINT_NOT_RESOLVED
#pragma push_macro("ERROR_CANT_RESOLVE_FILENAME")
#undef ERROR_CANT_RESOLVE_FILENAME
#pragma push_macro("ERROR_DISK_QUOTA_EXCEEDED")
#undef ERROR_DISK_QUOTA_EXCEEDED
#pragma push_macro("ERROR_BAD_FORMAT")
#undef ERROR_BAD_FORMAT
#pragma push_macro("ERROR_OUTOFMEMORY")
#undef ERROR_OUTOFMEMORY
#pragma push_macro("ERROR_NO_ASSOCIATION")
#undef ERROR_NO_ASSOCIATION
#pragma push_macro("ERROR_DDE_FAIL")
#undef ERROR_DDE_FAIL
#pragma push_macro("ERROR_DLL_NOT_FOUND")
#undef ERROR_DLL_NOT_FOUND
#pragma push_macro("ERROR_TIMEOUT")
#undef ERROR_TIMEOUT

namespace platform {

inline constexpr uint32_t ERROR_SUCCESS = 0;
inline constexpr uint32_t ERROR_INVALID_FUNCTION = 1;
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t ERROR_INVALID_DRIVE = 15;
inline constexpr uint32_t ERROR_NO_MORE_FILES = 18;
inline constexpr uint32_t ERROR_WRITE_PROTECT = 19;
inline constexpr uint32_t ERROR_NOT_READY = 21;
inline constexpr uint32_t ERROR_CRC = 23;
inline constexpr uint32_t ERROR_SEEK = 25;
inline constexpr uint32_t ERROR_WRITE_FAULT = 29;
inline constexpr uint32_t ERROR_READ_FAULT = 30;
inline constexpr uint32_t ERROR_GEN_FAILURE = 31;
inline constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
inline constexpr uint32_t ERROR_LOCK_VIOLATION = 33;
inline constexpr uint32_t ERROR_HANDLE_EOF = 38;
inline constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr uint32_t ERROR_DEV_NOT_EXIST = 55;
inline constexpr uint32_t ERROR_FILE_EXISTS = 80;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_DISK_FULL = 112;
inline constexpr uint32_t ERROR_INVALID_NAME = 123;
inline constexpr uint32_t ERROR_NEGATIVE_SEEK = 131;
inline constexpr uint32_t ERROR_DIR_NOT_EMPTY = 145;
inline constexpr uint32_t ERROR_BUSY = 170;
inline constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr uint32_t ERROR_DIRECTORY = 267;
inline constexpr uint32_t ERROR_IO_DEVICE = 1117;
inline constexpr uint32_t ERROR_DISK_QUOTA_EXCEEDED = 1295;
// Refusals of the one safe way into a drive's root folder.
inline constexpr uint32_t ERROR_NOT_SAME_DEVICE = 17;            // the entry lies on another volume
inline constexpr uint32_t ERROR_BAD_FILE_TYPE = 222;             // not a regular file (device, pipe, socket)
inline constexpr uint32_t ERROR_MOUNT_POINT_NOT_RESOLVED = 649;  // another volume covers the drive's mount point
inline constexpr uint32_t ERROR_CANT_RESOLVE_FILENAME = 1921;    // a symbolic link, which is never followed there

// What ShellExecute's own results stand for.
inline constexpr uint32_t ERROR_BAD_FORMAT = 11;
inline constexpr uint32_t ERROR_OUTOFMEMORY = 14;
inline constexpr uint32_t ERROR_NO_ASSOCIATION = 1155;
inline constexpr uint32_t ERROR_DDE_FAIL = 1156;
inline constexpr uint32_t ERROR_DLL_NOT_FOUND = 1157;
inline constexpr uint32_t ERROR_TIMEOUT = 1460;

// The system's message for an error number ("Access is denied."); a generic text
// naming the number for codes without a message of their own.
[[nodiscard]] std::string ErrorText(uint32_t code);

// The Win32 error for a failed ShellExecute's result (32 and below): 0, the few Win32 numbers it
// returns as they are, and its own SE_ERR_ codes, which are not Win32 errors of the same number.
[[nodiscard]] uint32_t ShellExecuteError(intptr_t result);

}  // namespace platform

#pragma pop_macro("ERROR_TIMEOUT")
#pragma pop_macro("ERROR_DLL_NOT_FOUND")
#pragma pop_macro("ERROR_DDE_FAIL")
#pragma pop_macro("ERROR_NO_ASSOCIATION")
#pragma pop_macro("ERROR_OUTOFMEMORY")
#pragma pop_macro("ERROR_BAD_FORMAT")
#pragma pop_macro("ERROR_DISK_QUOTA_EXCEEDED")
#pragma pop_macro("ERROR_CANT_RESOLVE_FILENAME")
#pragma pop_macro("ERROR_MOUNT_POINT_NOT_RESOLVED")
#pragma pop_macro("ERROR_BAD_FILE_TYPE")
#pragma pop_macro("ERROR_NOT_SAME_DEVICE")
#pragma pop_macro("ERROR_IO_DEVICE")
#pragma pop_macro("ERROR_DIRECTORY")
#pragma pop_macro("ERROR_FILENAME_EXCED_RANGE")
#pragma pop_macro("ERROR_ALREADY_EXISTS")
#pragma pop_macro("ERROR_BUSY")
#pragma pop_macro("ERROR_DIR_NOT_EMPTY")
#pragma pop_macro("ERROR_NEGATIVE_SEEK")
#pragma pop_macro("ERROR_INVALID_NAME")
#pragma pop_macro("ERROR_DISK_FULL")
#pragma pop_macro("ERROR_INVALID_PARAMETER")
#pragma pop_macro("ERROR_FILE_EXISTS")
#pragma pop_macro("ERROR_DEV_NOT_EXIST")
#pragma pop_macro("ERROR_NOT_SUPPORTED")
#pragma pop_macro("ERROR_HANDLE_EOF")
#pragma pop_macro("ERROR_LOCK_VIOLATION")
#pragma pop_macro("ERROR_SHARING_VIOLATION")
#pragma pop_macro("ERROR_GEN_FAILURE")
#pragma pop_macro("ERROR_READ_FAULT")
#pragma pop_macro("ERROR_WRITE_FAULT")
#pragma pop_macro("ERROR_SEEK")
#pragma pop_macro("ERROR_CRC")
#pragma pop_macro("ERROR_NOT_READY")
#pragma pop_macro("ERROR_WRITE_PROTECT")
#pragma pop_macro("ERROR_NO_MORE_FILES")
#pragma pop_macro("ERROR_INVALID_DRIVE")
#pragma pop_macro("ERROR_NOT_ENOUGH_MEMORY")
#pragma pop_macro("ERROR_INVALID_HANDLE")
#pragma pop_macro("ERROR_ACCESS_DENIED")
#pragma pop_macro("ERROR_TOO_MANY_OPEN_FILES")
#pragma pop_macro("ERROR_PATH_NOT_FOUND")
#pragma pop_macro("ERROR_FILE_NOT_FOUND")
#pragma pop_macro("ERROR_INVALID_FUNCTION")
#pragma pop_macro("ERROR_SUCCESS")
