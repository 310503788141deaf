#pragma once
// fvn verify --prometheus: the drives' coverage in the text format that node_exporter's textfile
// collector reads, so the monitoring a fleet already runs can alert on a mark that wears away.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cli {

// One verified drive as the metrics label and count it.
struct TDriveMetrics {
    std::string Letter;                // "E"
    std::string MountPoint;            // "/mnt/data"
    std::string Uuid;                  // the file system's UUID; empty when unknown
    bool Measured = false;             // its raw volume could be read
    double CoverageRatio = 0;          // share of the free space holding the watermark, 0 to 1
    int64_t FreeBytes = -1;            // -1 when unknown
    std::vector<std::string> Risks;    // the risk words it has: "discard", "trim", ...
    int64_t CheckedAt = 0;             // seconds since 1970 when it was read
    int64_t LastMarked = -1;           // seconds since 1970 of its last mark; -1 when unknown
};

// The risk words a drive_risk series is written for, each 0 or 1, so an alert can compare.
[[nodiscard]] const std::vector<std::string>& MetricRiskWords();

// A label value with its quotes: backslash, double quote and line feed escaped; bytes that are
// not UTF-8 become U+FFFD, since the format is UTF-8.
[[nodiscard]] std::string PrometheusLabelValue(const std::string& Value);

// {letter="E",mount_point="/mnt/data",uuid="..."}: what tells a drive's series apart.
[[nodiscard]] std::string DriveLabels(const TDriveMetrics& Drive);

// The whole file: HELP and TYPE once per metric, then one sample per drive.
[[nodiscard]] std::string PrometheusText(const std::vector<TDriveMetrics>& Drives);

// The last-marked times in a file this module wrote, by DriveLabels(); empty when there is none.
// A run that marks nothing keeps them, so the age of the last good mark can still be alerted on.
[[nodiscard]] std::map<std::string, int64_t> ReadLastMarked(const std::string& Text);

// Writes the file whole or not at all: into FILE.tmp beside it, then renamed over it, so the
// collector never reads half a file. False with the reason.
[[nodiscard]] bool WriteFileAtomically(const std::string& Path, const std::string& Text, std::string& Error);

}  // namespace cli
