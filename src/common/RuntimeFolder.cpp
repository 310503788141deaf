#include "common/RuntimeFolder.h"

#include <QDir>
#include <QFileInfo>

#include "common/AdministratorRights.h"

namespace common {

std::unique_ptr<QTemporaryDir> EnsureRuntimeFolder() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return nullptr;
    // root's session folder, which systemd-logind keeps while root is logged in.
    const QFileInfo rootRuntime(QStringLiteral("/run/user/0"));
    if (HasAdministratorRights() && rootRuntime.isDir() && rootRuntime.ownerId() == 0 &&
        rootRuntime.permissions() == (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                                      QFile::WriteUser | QFile::ExeUser)) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(rootRuntime.filePath()));
        return nullptr;
    }
    // A private one (mode 0700, as the folder must be), removed when the program ends.
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/ferrovane-runtime-XXXXXX"));
    if (!folder->isValid()) return nullptr;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder->path()));
    return folder;
}

}  // namespace common
