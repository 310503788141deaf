#pragma once
// Whether this process has the administrator's rights: root on Linux, an elevated process on
// Windows. Marking a drive's root folder and reading raw sectors need them.
#include <optional>

namespace common {

[[nodiscard]] bool HasAdministratorRights();

// Tests see the windows as a user with or without rights, whoever runs them.
class TScopedAdministratorRights {
public:
    explicit TScopedAdministratorRights(bool Has);
    ~TScopedAdministratorRights();
    TScopedAdministratorRights(const TScopedAdministratorRights&) = delete;
    TScopedAdministratorRights& operator=(const TScopedAdministratorRights&) = delete;

private:
    std::optional<bool> previous_;
};

}  // namespace common
