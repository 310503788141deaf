/*
 * Reports root rights from the effective user ID unless a TScopedAdministratorRights object has
 * set an override, which its destructor puts back as it was, so scopes nest.
 */
#include "common/AdministratorRights.h"

#include <unistd.h>

namespace common {

namespace {
std::optional<bool>& Override() {
    static std::optional<bool> value;
    return value;
}
}  // namespace

const char* AdministratorName() { return "root"; }

bool HasAdministratorRights() { return Override().value_or(::geteuid() == 0); }

TScopedAdministratorRights::TScopedAdministratorRights(bool Has) : previous_(Override()) { Override() = Has; }

TScopedAdministratorRights::~TScopedAdministratorRights() { Override() = previous_; }

}  // namespace common
