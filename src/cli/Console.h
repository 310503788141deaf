#pragma once
// What fvn asks of the console it runs in: whether a standard stream is a terminal, and the
// ways a console program is told to end, turned into a request to stop. One source file per
// system (posix/, win32/).
namespace cli {

enum class StandardStream { Input, Error };

[[nodiscard]] bool IsTerminal(StandardStream stream);

// While one lives, the requests that would end the program (Ctrl+C, a closed terminal or
// console window, a termination) set a flag instead, so a run can stop the clean way: a killed
// run would leave up to the whole free space in temporary files. The previous handling comes
// back when it goes.
class StopRequests {
public:
    StopRequests();
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    [[nodiscard]] static bool Requested();
    // What asked: "SIGINT", "Ctrl+C", ...; "a signal" when it cannot be named.
    [[nodiscard]] static const char* Name();
};

}  // namespace cli
