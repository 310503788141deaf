#include "cli/Console.h"

#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <cstdio>

#include "common/SystemText.h"

namespace cli {

namespace {

std::atomic<DWORD> g_stopEvent{0};
std::atomic<bool> g_requested{false};
// Set when the run has stopped: a console that is closing, or a session that ends, ends the
// process as soon as the handler returns, so the handler waits for the run's clean-up.
HANDLE g_runEnded = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
    g_stopEvent = event;
    g_requested = true;
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The system allows about five seconds before it ends the process anyway.
        if (g_runEnded != nullptr) WaitForSingleObject(g_runEnded, 4500);
    }
    return TRUE;
}

}  // namespace

bool IsTerminal(StandardStream stream) {
    return ::_isatty(::_fileno(stream == StandardStream::Input ? stdin : stderr)) != 0;
}

StopRequests::StopRequests() {
    g_requested = false;
    g_stopEvent = 0;
    // One event for the process, made by the first and reset by every later one: a handler of
    // an earlier run may still wait on it, so it is never closed, and a new one per run would leak.
    if (g_runEnded == nullptr) g_runEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    else ResetEvent(g_runEnded);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

StopRequests::~StopRequests() {
    if (g_runEnded != nullptr) SetEvent(g_runEnded);
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    // The handler may still be waiting on the event: it stays open for the next run and the process's life.
}

bool StopRequests::Requested() { return g_requested; }

const char* StopRequests::Name() {
    if (!g_requested) return "a signal";
    switch (g_stopEvent.load()) {
    case CTRL_C_EVENT: return "Ctrl+C";
    case CTRL_BREAK_EVENT: return "Ctrl+Break";
    case CTRL_CLOSE_EVENT: return "the console window closing";
    case CTRL_LOGOFF_EVENT: return "the user logging off";
    case CTRL_SHUTDOWN_EVENT: return "the system shutting down";
    default: return "a console event";
    }
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return {argv + 1, argv + argc};
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) {
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
        if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
        args.push_back(std::move(arg));
    }
    ::LocalFree(wide);
    return args;
}

std::string SystemName(const std::string& argument) {
    std::string name;
    if (common::ToSystemText(argument, name)) return name;
    // A name the code page cannot hold ("C:\\Łódź\\mark.fvn" on a Western Windows) may still be
    // reached by its short form, which file systems that keep one spell in ASCII.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, argument.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, argument.c_str(), -1, wide.data(), n);
    wchar_t shortName[MAX_PATH + 1] = {};
    const DWORD length = ::GetShortPathNameW(wide.c_str(), shortName, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return argument;
    const int m = ::WideCharToMultiByte(CP_UTF8, 0, shortName, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(m > 0 ? m - 1 : 0), '\0');
    if (m > 1) ::WideCharToMultiByte(CP_UTF8, 0, shortName, -1, utf8.data(), m, nullptr, nullptr);
    return common::ToSystemText(utf8, name) ? name : argument;
}

}  // namespace cli
