/*
 * Turns the platform's erase risks for a drive into a sorted list, a one-word table column and
 * sentences for the user. ReadEraseRisks fetches the risks and orders them by Severity. RiskColumn
 * finds the most severe risk itself, so it also works on an unsorted list. RiskText and RiskLines
 * build the sentences, and ErasesAtOnce tells whether any risk is FreedAtOnce.
 */
#include "marking/DriveRisks.h"

#include <algorithm>

namespace marking {

namespace {

using platform::EraseRiskKind;

// Column order: the risk that loses the mark soonest, or most surely, first.
int Severity(EraseRiskKind Kind) {
    switch (Kind) {
    case EraseRiskKind::FreedAtOnce: return 0;
    case EraseRiskKind::Network: return 1;
    case EraseRiskKind::Encrypted: return 2;
    case EraseRiskKind::WeeklyTrim: return 3;
    case EraseRiskKind::Compressed: return 4;
    }
    // A kind not named in the switch ranks after all known ones, so it sorts last and never wins
    // the column over a known risk.
    return 5;
}

}  // namespace

std::vector<platform::EraseRisk> ReadEraseRisks(char Letter) {
    std::vector<platform::EraseRisk> risks;
    // A failed query yields no risks at all rather than a partial list.
    if (!platform::Platform().GetEraseRisks(Letter, risks)) return {};
    // stable_sort keeps the platform's order among risks of equal severity, e.g. two WeeklyTrim
    // entries stay in the order they were reported.
    std::stable_sort(risks.begin(), risks.end(), [](const auto& a, const auto& b) { return Severity(a.Kind) < Severity(b.Kind); });
    return risks;
}

std::string RiskWord(EraseRiskKind Kind) {
    switch (Kind) {
    case EraseRiskKind::FreedAtOnce: return "discard";
    case EraseRiskKind::WeeklyTrim: return "trim";
    case EraseRiskKind::Compressed: return "compressed";
    case EraseRiskKind::Encrypted: return "encrypted";
    case EraseRiskKind::Network: return "network";
    }
    return {};
}

std::string RiskColumn(const std::vector<platform::EraseRisk>& Risks) {
    // min_element returns the first of several equally severe risks, and end() on an empty list,
    // which gives the empty column.
    const auto first = std::min_element(Risks.begin(), Risks.end(), [](const auto& a, const auto& b) {
        return Severity(a.Kind) < Severity(b.Kind);
    });
    return first == Risks.end() ? std::string() : RiskWord(first->Kind);
}

std::string RiskText(const platform::EraseRisk& Risk) {
    // Each known kind's sentence carries the platform's evidence in parentheses right after its
    // opening clause.
    const std::string why = " (" + Risk.Evidence + ")";
    switch (Risk.Kind) {
    case EraseRiskKind::FreedAtOnce:
        return "Freed blocks are erased at once by discard/TRIM" + why +
               ": the watermark on the free space is gone seconds after the run. Only a kept mark stays.";
    case EraseRiskKind::WeeklyTrim:
        return "Freed blocks are erased by the weekly trim" + why +
               ": the watermark on the free space lasts until the next trim. A kept mark stays.";
    case EraseRiskKind::Compressed:
        return "The file system compresses what is written" + why +
               ": the run stores its files uncompressed; where it cannot, the text does not show on the raw disk.";
    case EraseRiskKind::Encrypted:
        return "The volume is encrypted" + why + ": the text is visible only when the volume is unlocked.";
    case EraseRiskKind::Network:
        return "The volume is on another machine" + why +
               ": the text lands on that machine's disk, and only its raw disk can show it.";
    }
    // A kind the switch does not name falls back to the bare evidence, without parentheses or
    // explanation.
    return Risk.Evidence;
}

std::string RiskLines(const std::vector<platform::EraseRisk>& Risks, const std::string& Indent) {
    std::string lines;
    // Each sentence ends in a newline, the last one included; an empty list gives an empty string.
    for (const platform::EraseRisk& risk : Risks) lines += Indent + RiskText(risk) + "\n";
    return lines;
}

bool ErasesAtOnce(const std::vector<platform::EraseRisk>& Risks) {
    return std::any_of(Risks.begin(), Risks.end(), [](const auto& r) { return r.Kind == EraseRiskKind::FreedAtOnce; });
}

}  // namespace marking
