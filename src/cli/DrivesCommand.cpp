// fvn drives: the drive list of the writer's drive page, as a table.
#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Json.h"
#include "marking/DriveRisks.h"
#include "marking/DriveRows.h"
#include "platform/Platform.h"

namespace cli {

namespace {

void PrintDrivesUsage(std::ostream& out) {
    out << "Usage: fvn drives [--long] [--json]\n"
           "\n"
           "Lists every drive the writer offers, in letter order, with the columns of its drive\n"
           "page (the File System is shown for fixed drives only), the file system's UUID and the\n"
           "drive's mount point.\n"
           "\n"
           "The Risk column names what may take a watermark off the drive's free space (discard,\n"
           "network, encrypted, trim, compressed: the most severe one).\n"
           "\n"
           "A volume keeps its letter while it is unmounted and gets it back when mounted again\n"
           "(see fvn(1), DRIVES). UUID=<uuid> names a drive in every fvn command, whatever its letter.\n"
           "\n"
           "  --long   every risk in full on the lines below its drive\n"
           "  --json   one JSON object {\"drives\": [...]} for scripts (see fvn(1))\n";
}

// Gives the JSON "type" word for a platform drive type. Any other value becomes "unknown".
const char* DriveTypeWord(uint32_t type) {
    switch (type) {
    case platform::DRIVE_FIXED: return "fixed";
    case platform::DRIVE_REMOVABLE: return "removable";
    case platform::DRIVE_REMOTE: return "remote";
    case platform::DRIVE_CDROM: return "cdrom";
    case platform::DRIVE_RAMDISK: return "ram";
    default: return "unknown";
    }
}

// When a letter appears twice in the drive table, the later entry wins.
std::map<char, platform::DriveEntry> DriveTableByLetter() {
    std::map<char, platform::DriveEntry> table;
    for (const platform::DriveEntry& entry : platform::Platform().GetDriveTable()) table[entry.Letter] = entry;
    return table;
}

// One drive per line, so a script can also grep it. The device and the file system come from
// the drive table for every drive, not only the fixed ones the table view shows them for.
void PrintDrivesJson(const std::vector<marking::TDriveRow>& rows, std::ostream& out) {
    const std::map<char, platform::DriveEntry> table = DriveTableByLetter();
    out << "{\"drives\": [";
    const char* separator = "\n  ";
    for (const marking::TDriveRow& row : rows) {
        // An empty RootPath gives the letter '?'. Such a row finds no table entry and keeps a
        // default-constructed DriveEntry.
        const char letter = row.RootPath.empty() ? '?' : row.RootPath[0];
        platform::DriveEntry entry;
        if (const auto found = table.find(letter); found != table.end()) entry = found->second;
        out << separator << "{\"letter\": " << JsonString(std::string(1, letter))
            << ", \"root\": " << JsonString(row.RootPath) << ", \"mount_point\": " << JsonString(row.MountPoint)
            << ", \"device\": " << JsonString(entry.Device) << ", \"file_system\": " << JsonString(entry.FileSystem)
            << ", \"label\": " << JsonString(entry.Label) << ", \"uuid\": " << JsonString(entry.Uuid)
            << ", \"name\": " << JsonString(row.Name)
            << ", \"type\": " << JsonString(DriveTypeWord(row.DriveType))
            << ", \"total_bytes\": " << JsonSize(row.TotalBytes) << ", \"free_bytes\": " << JsonSize(row.FreeBytes)
            << ", \"risks\": " << JsonRisks(row.Risks) << "}";
        // The first object follows "[" on a new indented line, and each later one is preceded by a
        // comma.
        separator = ",\n  ";
    }
    // With no rows the output is {"drives": []} on one line.
    out << (rows.empty() ? "]}\n" : "\n]}\n");
}

// Columns are measured in characters, not bytes: locale separators and names may be UTF-8.
size_t DisplayWidth(const std::string& text) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example, "é" is the
    // two bytes C3 A9 and counts as 1.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string Padded(const std::string& text, size_t width, bool right) {
    // Text that is already wider than the column gets no padding and is not cut.
    const std::string fill(width > DisplayWidth(text) ? width - DisplayWidth(text) : 0, ' ');
    return right ? fill + text : text + fill;
}

}  // namespace

int RunDrivesCommand(const Args& args, std::ostream& out, std::ostream& err) {
    bool json = false;
    bool longForm = false;
    // Options may come in any order and may repeat. The first unknown argument ends the command
    // with status 2, even when --help comes after it.
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            PrintDrivesUsage(out);
            return 0;
        }
        if (a == "--long") {
            longForm = true;
            continue;
        }
        if (a == "--json") {
            json = true;
            continue;
        }
        err << "fvn drives: unexpected argument '" << a << "'\n";
        PrintDrivesUsage(err);
        return 2;
    }

    struct Column {
        const char* caption;
        bool right;
    };
    // The order of these columns must match the order of the cells pushed for each row below,
    // because `widths` and `columns` are indexed together.
    const std::vector<Column> columns{{"Drive", false},      {"Name", false},       {"Type", false},
                                      {"Total Size", true},  {"Free Space", true},  {"File System", false},
                                      {"Risk", false},       {"UUID", false},       {"Mount Point", false}};
    const std::vector<marking::TDriveRow> rows = marking::ReadDriveRows();
    if (json) {
        PrintDrivesJson(rows, out);
        // An empty list is still printed as an empty array, but the status is 1.
        return rows.empty() ? 1 : 0;
    }
    // The mount point stays the last column: it may hold spaces, so scripts take it to the end.
    const std::map<char, platform::DriveEntry> entries = DriveTableByLetter();
    std::vector<std::vector<std::string>> table;
    for (const marking::TDriveRow& row : rows) {
        // The UUID is looked up by the first character of RootPath. A row without a table entry
        // gets an empty UUID cell.
        const auto entry = row.RootPath.empty() ? entries.end() : entries.find(row.RootPath[0]);
        // The root "C:\" is shown as "C:".
        table.push_back({row.RootPath.substr(0, 2), row.Name, row.TypeName, row.TotalSize, row.FreeSpace,
                         row.FileSystem, marking::RiskColumn(row.Risks),
                         entry == entries.end() ? std::string() : entry->second.Uuid, row.MountPoint});
    }
    if (table.empty()) {
        out << "No drives found.\n";
        return 1;
    }

    std::vector<size_t> widths;
    for (const Column& c : columns) widths.push_back(DisplayWidth(c.caption));
    for (const auto& cells : table) {
        // Each column is as wide as the widest of its caption and all of its cells.
        for (size_t i = 0; i < cells.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(cells[i]));
    }
    auto printLine = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) line += "  ";
            line += Padded(cells[i], widths[i], columns[i].right);
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << '\n';
    };
    std::vector<std::string> header;
    for (const Column& c : columns) header.emplace_back(c.caption);
    printLine(header);
    for (size_t i = 0; i < table.size(); ++i) {
        printLine(table[i]);
        // `table` has one row per entry of `rows`, in the same order, so rows[i] holds the risks
        // of the line just printed. The risk lines are indented by six spaces.
        if (longForm) out << marking::RiskLines(rows[i].Risks, "      ");
    }
    return 0;
}

}  // namespace cli
