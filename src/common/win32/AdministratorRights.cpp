/*
 * Reports administrator rights from the process token's elevation unless a
 * TScopedAdministratorRights object has set an override; each such object restores the previous
 * override when destroyed, so nested scopes unwind in order.
 */
#include "common/AdministratorRights.h"

#include <windows.h>

namespace common {

namespace {
std::optional<bool>& Override() {
    static std::optional<bool> value;
    return value;
}

// An elevated token: what writing to a drive's root folder and opening \\.\X: need.
bool ProcessIsElevated() {
    HANDLE token = nullptr;
    // A token that cannot be opened, or a failed query, counts as not elevated.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) && elevation.TokenIsElevated != 0;
    // Closed whether or not the query succeeded.
    CloseHandle(token);
    return elevated;
}
}  // namespace

const char* AdministratorName() { return "administrator"; }

bool HasAdministratorRights() { return Override().value_or(ProcessIsElevated()); }

TScopedAdministratorRights::TScopedAdministratorRights(bool Has) : previous_(Override()) { Override() = Has; }

TScopedAdministratorRights::~TScopedAdministratorRights() { Override() = previous_; }

}  // namespace common
