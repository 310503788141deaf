/*
 * Keeps track of stop signals for a run on POSIX systems. A StopRequests object installs one
 * handler for each signal in kStopSignals, and that handler only records the signal number. The
 * object's destructor puts back the handlers it saved. Callers poll Requested and Name while the
 * object lives. Arguments and names pass through as the bytes given.
 */
#include "cli/Console.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <iterator>

namespace cli {

namespace {

// Only the handler writes this value, so it is a volatile sig_atomic_t. Zero means no stop has
// come.
volatile std::sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int signal) { g_stopSignal = signal; }

// Every signal that ends a terminal program: Ctrl+C, kill, a closed terminal, a closed pipe, Ctrl+\.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT};
// Holds the handlers found before the run, in the same order as kStopSignals, so that the
// destructor can restore each one.
struct sigaction g_previous[std::size(kStopSignals)] {};

}  // namespace

bool IsTerminal(StandardStream stream) {
    return ::isatty(stream == StandardStream::Input ? STDIN_FILENO : STDERR_FILENO) == 1;
}

StopRequests::StopRequests() {
    // Cleared so that a signal from an earlier run does not count for this one.
    g_stopSignal = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &action, &g_previous[i]);
}

StopRequests::~StopRequests() {
    for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &g_previous[i], nullptr);
}

bool StopRequests::Requested() { return g_stopSignal != 0; }

const char* StopRequests::Name() {
    // Each signal overwrites the one before it, so the name given is that of the last signal
    // received.
    switch (g_stopSignal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
    }
}

// Skips argv[0], so the command word comes first in the list.
std::vector<std::string> Utf8Arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

std::string SystemName(const std::string& argument) { return argument; }

}  // namespace cli
