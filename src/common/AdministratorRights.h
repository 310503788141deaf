#pragma once
// Whether this process has the administrator's rights: root on Linux, an elevated process on
// Windows. Marking a drive's root folder and reading raw sectors need them.
#include <optional>

namespace common {

[[nodiscard]] bool HasAdministratorRights();

// Who has those rights, in the system's own word, as in "run it as root": "root" on Linux,
// "administrator" on Windows.
[[nodiscard]] const char* AdministratorName();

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
