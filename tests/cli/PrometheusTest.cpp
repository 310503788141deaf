// fvn verify --prometheus: the textfile collector's format, its label escaping, the last-marked
// times kept from the file before, and a file that is written whole or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>

#include "cli/Prometheus.h"
#include "TempFolder.h"

namespace {

// Keeps only the lines that start with the metric's name followed directly by "{". This skips HELP
// and TYPE lines, and it also skips metrics whose names merely begin with this one.
std::vector<std::string> SampleLines(const std::string& text, const std::string& metric) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(metric + "{", 0) == 0) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(PrometheusTest, LabelValuesAreQuotedEscapedAndUtf8) {
    const struct {
        std::string value;
        std::string label;
    } cases[] = {
        {"", "\"\""},
        {"/mnt/data", "\"/mnt/data\""},
        {"C:\\", "\"C:\\\\\""},
        {"my \"usb\"", "\"my \\\"usb\\\"\""},
        {"two\nlines", "\"two\\nlines\""},
        {"tab\there {}", "\"tab\there {}\""},                 // only \, " and line feed are escaped
        {"Fotos \xC3\x84", "\"Fotos \xC3\x84\""},
        {"Latin-1 \xC4", "\"Latin-1 \xEF\xBF\xBD\""},          // not UTF-8: U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(cli::PrometheusLabelValue(c.value), c.label) << c.value;
}

// E is a measured drive with two risks and a last-marked time. F has only a letter, a mount point
// and a check time.
TEST(PrometheusTest, EachMetricIsDeclaredOnceWithOneSamplePerDrive) {
    cli::TDriveMetrics e;
    e.Letter = "E";
    e.MountPoint = "/media/usb \"stick\"";
    e.Uuid = "1c2d-3e4f";
    e.Measured = true;
    e.CoverageRatio = 0.987;
    e.FreeBytes = 1000000;
    e.Risks = {"discard", "trim"};
    e.CheckedAt = 1765000000;
    e.LastMarked = 1764990000;
    cli::TDriveMetrics f;
    f.Letter = "F";
    f.MountPoint = "/mnt/gone";
    f.CheckedAt = 1765000001;  // its volume could not be read, it was never marked
    const std::string text = cli::PrometheusText({e, f});

    // Labels come in the order letter, mount_point, uuid, with the quotes in the mount point
    // escaped.
    const std::string labels = "{letter=\"E\",mount_point=\"/media/usb \\\"stick\\\"\",uuid=\"1c2d-3e4f\"}";
    EXPECT_EQ(SampleLines(text, "ferrovane_watermark_coverage_ratio"),
              std::vector<std::string>{"ferrovane_watermark_coverage_ratio" + labels + " 0.987"});
    // Both drives get a success sample, 1 for the measured E and 0 for F, whose uuid label is
    // empty. Only E gets coverage and last-marked samples.
    EXPECT_EQ(SampleLines(text, "ferrovane_verify_success"),
              (std::vector<std::string>{"ferrovane_verify_success" + labels + " 1",
                                        "ferrovane_verify_success{letter=\"F\",mount_point=\"/mnt/gone\",uuid=\"\"} 0"}));
    EXPECT_EQ(SampleLines(text, "ferrovane_last_marked_timestamp_seconds"),
              std::vector<std::string>{"ferrovane_last_marked_timestamp_seconds" + labels + " 1764990000"});
    const std::vector<std::string> risks = SampleLines(text, "ferrovane_drive_risk");
    // drive_risk has one sample per drive for every word of MetricRiskWords, each 0 or 1, so two
    // drives give twice that count.
    EXPECT_EQ(risks.size(), 2 * cli::MetricRiskWords().size());
    // The closing brace is dropped so that the risk label can be added as a fourth label.
    const std::string eRisk = "ferrovane_drive_risk" + labels.substr(0, labels.size() - 1);
    for (const auto& [risk, value] : {std::pair{"discard", 1}, {"trim", 1}, {"compressed", 0}, {"network", 0}})
        EXPECT_NE(std::find(risks.begin(), risks.end(), eRisk + ",risk=\"" + risk + "\"} " + std::to_string(value)),
                  risks.end())
            << risk << "\n" << text;

    // Every metric has its HELP and TYPE once, before its samples.
    std::istringstream in(text);
    std::vector<std::string> declared;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# TYPE ", 0) == 0) {
            // The name runs from offset 7, just past "# TYPE ", up to the next space.
            declared.push_back(line.substr(7, line.find(' ', 7) - 7));
            EXPECT_EQ(line.substr(line.rfind(' ') + 1), "gauge");
        } else if (line[0] != '#') {
            // A sample that comes before any TYPE line fails here.
            ASSERT_FALSE(declared.empty());
            EXPECT_EQ(line.rfind(declared.back() + "{", 0), 0u) << line;
        }
    }
    // Once the names are sorted, any duplicate lies next to its twin; none found means each metric
    // is declared once.
    std::sort(declared.begin(), declared.end());
    EXPECT_EQ(std::adjacent_find(declared.begin(), declared.end()), declared.end());
}

TEST(PrometheusTest, LastMarkedTimesAreReadBackByTheDrivesLabels) {
    cli::TDriveMetrics odd;
    odd.Letter = "G";
    odd.MountPoint = "/mnt/a} 12";  // a brace and a number inside a label value
    odd.LastMarked = 1700000000;
    cli::TDriveMetrics plain;
    plain.Letter = "H";
    plain.MountPoint = "/mnt/h";
    plain.LastMarked = 1700000500;
    cli::TDriveMetrics never;
    never.Letter = "I";
    const auto times = cli::ReadLastMarked(cli::PrometheusText({odd, plain, never}));
    EXPECT_EQ(times, (std::map<std::string, int64_t>{{cli::DriveLabels(odd), 1700000000},
                                                     {cli::DriveLabels(plain), 1700000500}}));
    // Empty input and a value that is not a number both give an empty map rather than an error.
    EXPECT_TRUE(cli::ReadLastMarked("").empty());
    EXPECT_TRUE(cli::ReadLastMarked("ferrovane_last_marked_timestamp_seconds{letter=\"E\"} soon\n").empty());
}

// The second write must replace the first completely, and no ".tmp" file may be left beside the
// target.
TEST(PrometheusTest, FileIsReplacedWholeAndNoTemporaryFileStays) {
    testsupport::TempFolder folder;
    const std::string path = folder.Path() + "/ferrovane.prom";
    std::string error;
    ASSERT_TRUE(cli::WriteFileAtomically(path, "old\n", error)) << error;
    ASSERT_TRUE(cli::WriteFileAtomically(path, "new\n", error)) << error;
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "new\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // When the folder does not exist, the call returns false and the error names the path.
    EXPECT_FALSE(cli::WriteFileAtomically(folder.Path() + "/no such folder/ferrovane.prom", "x\n", error));
    EXPECT_NE(error.find("no such folder"), std::string::npos) << error;
}
