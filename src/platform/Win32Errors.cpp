/*
 * Turns error numbers into message text, and ShellExecute results into error numbers, working only
 * from the platform constants. ErrorText is a plain lookup with a numbered fallback, so any code,
 * known or not, yields a non-empty sentence ending in a period. Every code ShellExecuteError can
 * return has its own case in ErrorText, so the two chain: a launch result of 31 becomes 1155, and
 * then "No application is associated with the specified file for this operation." Neither function
 * keeps state or calls the system.
 */
#include "platform/Win32Errors.h"

namespace platform {

// Each case returns a fixed English sentence chosen by exact match on the number. The cases
// compare against platform's uint32_t constants, not the system header's macros.
std::string ErrorText(uint32_t code) {
    switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_INVALID_FUNCTION: return "Incorrect function.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES: return "The system cannot open the file.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command.";
    case ERROR_INVALID_DRIVE: return "The system cannot find the drive specified.";
    case ERROR_NO_MORE_FILES: return "There are no more files.";
    case ERROR_WRITE_PROTECT: return "The media is write protected.";
    case ERROR_NOT_READY: return "The device is not ready.";
    case ERROR_CRC: return "Data error (cyclic redundancy check).";
    case ERROR_SEEK: return "The drive cannot locate a specific area or track on the disk.";
    case ERROR_WRITE_FAULT: return "The system cannot write to the specified device.";
    case ERROR_READ_FAULT: return "The system cannot read from the specified device.";
    case ERROR_GEN_FAILURE: return "A device attached to the system is not functioning.";
    case ERROR_SHARING_VIOLATION: return "The process cannot access the file because it is being used by another process.";
    case ERROR_LOCK_VIOLATION: return "The process cannot access the file because another process has locked a portion of the file.";
    case ERROR_HANDLE_EOF: return "Reached the end of the file.";
    case ERROR_NOT_SUPPORTED: return "The request is not supported.";
    case ERROR_DEV_NOT_EXIST: return "The specified network resource or device is no longer available.";
    case ERROR_FILE_EXISTS: return "The file exists.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_DISK_FULL: return "There is not enough space on the disk.";
    case ERROR_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_NEGATIVE_SEEK: return "An attempt was made to move the file pointer before the beginning of the file.";
    case ERROR_DIR_NOT_EMPTY: return "The directory is not empty.";
    case ERROR_BUSY: return "The requested resource is in use.";
    case ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
    case ERROR_FILENAME_EXCED_RANGE: return "The filename or extension is too long.";
    case ERROR_DIRECTORY: return "The directory name is invalid.";
    case ERROR_IO_DEVICE: return "The request could not be performed because of an I/O device error.";
    case ERROR_DISK_QUOTA_EXCEEDED: return "The requested operation cannot be completed due to a disk quota violation.";
    case ERROR_NOT_SAME_DEVICE: return "It lies on another volume than the drive's own.";
    case ERROR_BAD_FILE_TYPE: return "It is not a regular file, disk or image (a device, pipe or socket).";
    case ERROR_MOUNT_POINT_NOT_RESOLVED: return "Another volume is mounted over the drive's mount point.";
    case ERROR_CANT_RESOLVE_FILENAME: return "It is a symbolic link, which is not followed there.";
    case ERROR_BAD_FORMAT: return "An attempt was made to load a program with an incorrect format.";
    case ERROR_OUTOFMEMORY: return "Not enough memory resources are available to complete this operation.";
    case ERROR_NO_ASSOCIATION: return "No application is associated with the specified file for this operation.";
    case ERROR_DDE_FAIL: return "An error occurred in sending the command to the application.";
    case ERROR_DLL_NOT_FOUND: return "One of the library files needed to run this application cannot be found.";
    case ERROR_TIMEOUT: return "This operation returned because the timeout period expired.";
    // A code with no case of its own gets a message built from its decimal number, so 9999 gives
    // "System error 9999.".
    default: return "System error " + std::to_string(code) + ".";
    }
}

// Any value outside the listed cases falls to the default. That includes results above 32, which
// mean the launch succeeded, and negative values. The answer is therefore meaningful only for a
// failed result.
uint32_t ShellExecuteError(intptr_t result) {
    // shellapi.h's numbers, kept here so that both builds know them.
    enum : intptr_t {
        // A result of 0 carries no error number of its own and is reported as ERROR_OUTOFMEMORY
        // (14). This keeps it apart from kOom, which maps to ERROR_NOT_ENOUGH_MEMORY (8).
        kOutOfResources = 0,
        kFileNotFound = 2,    // ERROR_FILE_NOT_FOUND and SE_ERR_FNF
        kPathNotFound = 3,    // ERROR_PATH_NOT_FOUND and SE_ERR_PNF
        kAccessDenied = 5,    // SE_ERR_ACCESSDENIED
        kOom = 8,             // SE_ERR_OOM
        kBadFormat = 11,      // ERROR_BAD_FORMAT
        kShare = 26,          // SE_ERR_SHARE
        kAssocIncomplete = 27,
        kDdeTimeout = 28,
        kDdeFail = 29,
        kDdeBusy = 30,
        kNoAssoc = 31,
        kDllNotFound = 32,
    };
    // Results 2, 3, 5, 8 and 11 come back as the same number. Results from 26 up are renumbered:
    // for example, 26 becomes 32 and 32 becomes 1157.
    switch (result) {
    case kOutOfResources: return ERROR_OUTOFMEMORY;
    case kFileNotFound: return ERROR_FILE_NOT_FOUND;
    case kPathNotFound: return ERROR_PATH_NOT_FOUND;
    case kAccessDenied: return ERROR_ACCESS_DENIED;
    case kOom: return ERROR_NOT_ENOUGH_MEMORY;
    case kBadFormat: return ERROR_BAD_FORMAT;
    case kShare: return ERROR_SHARING_VIOLATION;
    // Two results share one error here, so the mapping cannot be reversed: 27 and 31 both give
    // 1155.
    case kAssocIncomplete:
    case kNoAssoc: return ERROR_NO_ASSOCIATION;
    case kDdeTimeout: return ERROR_TIMEOUT;
    // A failed and a busy DDE conversation both give 1156, while a timed-out one gets 1460.
    case kDdeFail:
    case kDdeBusy: return ERROR_DDE_FAIL;
    case kDllNotFound: return ERROR_DLL_NOT_FOUND;
    // Not a documented result: no Win32 error says what it was.
    default: return ERROR_GEN_FAILURE;
    }
}

}  // namespace platform
