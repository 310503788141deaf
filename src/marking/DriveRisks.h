#pragma once
// What may take the watermark off a drive's free space or hide it, in the user's words. The
// platform finds the risks; the wizard and fvn show them and decide with them the same way.
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace marking {

// The drive's erase risks, most severe first; none when the system cannot tell.
[[nodiscard]] std::vector<platform::EraseRisk> ReadEraseRisks(char Letter);

// One word for a table column: "discard", "network", "encrypted", "trim", "compressed".
[[nodiscard]] std::string RiskWord(platform::EraseRiskKind Kind);
// The word of the most severe risk; empty when there is none.
[[nodiscard]] std::string RiskColumn(const std::vector<platform::EraseRisk>& Risks);
// One sentence: what happens to the watermark and what shows it.
[[nodiscard]] std::string RiskText(const platform::EraseRisk& Risk);
// Every sentence, one per line.
[[nodiscard]] std::string RiskLines(const std::vector<platform::EraseRisk>& Risks, const std::string& Indent = {});

// Freed blocks are discarded as soon as the run deletes its files: the mark on the free space
// is gone seconds later, and only a kept mark stays.
[[nodiscard]] bool ErasesAtOnce(const std::vector<platform::EraseRisk>& Risks);

}  // namespace marking
