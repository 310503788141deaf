#pragma once
// The subcommands of the fvn program. Each takes the arguments after its name and returns the
// process exit status: 0 success, 1 the work failed (or found nothing), 2 a usage error.
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

// Arguments arrive as UTF-8 on every system (on Windows read from the command line as UTF-16).
using Args = std::vector<std::string>;

int RunWriteCommand(const Args& args, std::ostream& out, std::ostream& err);
int RunDrivesCommand(const Args& args, std::ostream& out, std::ostream& err);
int RunCleanupCommand(const Args& args, std::ostream& out, std::ostream& err);
int RunSearchCommand(const Args& args, std::ostream& out, std::ostream& err);
int RunVerifyCommand(const Args& args, std::ostream& out, std::ostream& err);
int RunUnmarkCommand(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace cli
