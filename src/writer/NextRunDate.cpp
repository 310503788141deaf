/*
 * Computes the date one week after a start day and writes it as a small text file. LocalToday
 * reads the local calendar date, NextRunDateText formats the date seven days later, and
 * WriteNextRunDate builds the path in the program folder and passes it to WriteNextRunDateFile,
 * which does the writing through the platform layer.
 */
#include "writer/NextRunDate.h"

#include <ctime>
#include <stdexcept>

#include "common/PathUtils.h"
#include "platform/Platform.h"

namespace writer {

// tm_year counts years since 1900 and tm_mon runs from 0, hence the +1900 and +1.
std::chrono::year_month_day LocalToday() {
    const std::time_t now = std::time(nullptr);
    // Read once, on the window's thread, before anything else could call localtime.
    const std::tm local = *std::localtime(&now);
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

// Adding days to sys_days rolls over months and years: a start on 28 December 2023 gives
// "2024\r\n1\r\n4\r\n".
std::string NextRunDateText(std::chrono::year_month_day startDay) {
    // Calendar days, so a change of daylight saving time in the week does not move the date.
    const std::chrono::year_month_day next{std::chrono::sys_days{startDay} + std::chrono::days{7}};
    return std::to_string(static_cast<int>(next.year())) + "\r\n" +
           std::to_string(static_cast<unsigned>(next.month())) + "\r\n" +
           std::to_string(static_cast<unsigned>(next.day())) + "\r\n";
}

void WriteNextRunDate(const std::string& programFolder, std::chrono::year_month_day startDay) {
    WriteNextRunDateFile(common::JoinPath(programFolder, NextRunFileName), startDay);
}

void WriteNextRunDateFile(const std::string& path, std::chrono::year_month_day startDay) {
    platform::IPlatform& os = platform::Platform();
    const std::string text = NextRunDateText(startDay);
    // Share mode 0 and CREATE_ALWAYS: an existing file is truncated, and no other handle may use
    // it while it is written.
    const platform::HANDLE file = os.CreateFile(path, platform::GENERIC_WRITE, 0, platform::CREATE_ALWAYS,
                                                platform::FILE_ATTRIBUTE_NORMAL);
    if (file == platform::INVALID_HANDLE_VALUE)
        throw std::runtime_error("Cannot create file \"" + path + "\". " + platform::ErrorText(os.GetLastError()));
    uint32_t written = 0;
    // A short write counts as a failure, just like a failed call.
    const bool ok = os.WriteFile(file, text.data(), static_cast<uint32_t>(text.size()), written) &&
                    written == text.size();
    // The handle is closed before the failure is thrown, so the error path leaves no open handle.
    os.CloseHandle(file);
    if (!ok) throw std::runtime_error("Stream write error");
}

}  // namespace writer
