#pragma once
// The little JSON that fvn's --json output needs: quoted strings and numbers, written by hand
// because fvn links nothing beyond the standard library.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "marking/Coverage.h"
#include "marking/MarkingRun.h"
#include "platform/Platform.h"

namespace cli {

// Text as a JSON string with its quotes. Mount points and labels are bytes, not always UTF-8:
// a byte that is not part of valid UTF-8 becomes U+FFFD, so the output always parses.
[[nodiscard]] std::string JsonString(const std::string& text);

// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string ValidUtf8(const std::string& text);

// A byte count, or null when it is unknown (negative).
[[nodiscard]] std::string JsonSize(int64_t bytes);

// The risks as fvn drives --json and fvn write --json show them: [{"kind", "evidence", "text"}].
[[nodiscard]] std::string JsonRisks(const std::vector<platform::EraseRisk>& Risks);

// A measured coverage: {"percent", "marked_bytes", "free_bytes", "kept_mark_bytes", "sampled",
// "margin"}, or null.
[[nodiscard]] std::string JsonCoverage(const std::optional<marking::TCoverage>& Coverage);

// One drive of fvn write --json, on one line: the drive, its verdict and what was written, the
// risks told before writing, and the coverage when it was measured (null when not).
[[nodiscard]] std::string JsonDriveResult(const marking::TDriveResult& Result,
                                          const std::vector<platform::EraseRisk>& Risks,
                                          const std::optional<marking::TCoverage>& Coverage);

}  // namespace cli
