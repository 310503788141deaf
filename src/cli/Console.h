#pragma once
// What fvn asks of the console it runs in: whether a standard stream is a terminal, and the
// ways a console program is told to end, turned into a request to stop. One source file per
// system (posix/, win32/).
#include <string>
#include <vector>

namespace cli {

// The program's arguments after its name, as UTF-8: on Windows read from the command line as
// UTF-16 (the ANSI arguments would already have lost what the code page lacks); elsewhere as given.
[[nodiscard]] std::vector<std::string> Utf8Arguments(int argc, char** argv);

// A path given as an argument, as the system takes names: the ANSI code page on Windows (a name
// it cannot hold is passed on as it is, and is then not found).
[[nodiscard]] std::string SystemName(const std::string& argument);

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
