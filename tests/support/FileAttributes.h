#pragma once
// File attributes the way the system keeps them, for tests that set them up.
#include <string>

namespace testsupport {

// Hidden: on Linux a name that starts with a dot is hidden already; on Windows the attribute.
void MakeHidden(const std::string& path);
// Takes the write permission away, as chmod 0444 does; on Windows the read-only attribute.
void MakeReadOnly(const std::string& path);
// Whether this Windows program runs under Wine, which keeps some attributes only as far as the
// Linux below it does (a read-only file is one without write bits, which root writes anyway).
[[nodiscard]] bool RunsUnderWine();

}  // namespace testsupport
