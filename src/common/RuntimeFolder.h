#pragma once
// A program started through pkexec runs as root without XDG_RUNTIME_DIR (pkexec clears the
// environment), and Qt then warns on the terminal and makes a folder of its own in /tmp.
// The programs give it root's own runtime folder where the system has one, else a private
// folder of their own that goes with them.
#include <QTemporaryDir>
#include <memory>

namespace common {

// Sets XDG_RUNTIME_DIR when it is not set. Call before the application object is made; keep
// the result for as long as the program runs (it holds a folder it made, if any).
[[nodiscard]] std::unique_ptr<QTemporaryDir> EnsureRuntimeFolder();

}  // namespace common
