// fvn: the headless companion of the writer and the inspector, for scripts and servers.
#include <iostream>
#include <string>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "common/Version.h"

namespace {

// main prints this text to standard error with exit code 2 when the command is missing or unknown,
// and to standard output with 0 when help is asked for.
void PrintUsage(std::ostream& out) {
    out << "Usage: fvn COMMAND [ARGUMENTS]\n"
           "       fvn --version\n"
           "\n"
           "Commands:\n"
           "  write (--text TEXT | --file FILE) DRIVE...   write the watermark over the free space\n"
           "  drives [--long] [--json]                    list the drives, their sizes and risks\n"
           "  search [--from SECTOR] [--backward] TEXT VOLUME\n"
           "                                              find the watermark on the raw volume\n"
           "  cleanup [--yes]                             delete leftover temporary files\n"
           "  verify (--text TEXT | --file FILE) [--sample] DRIVE\n"
           "                                              how much free space holds the watermark\n"
           "  unmark DRIVE                                remove the drive's kept mark\n"
           "\n"
           "A DRIVE is a letter (E or E:), UUID=<file system UUID> or a drive's mount point\n"
           "(see 'fvn drives').\n"
           "Run 'fvn COMMAND --help' for the options of a command.\n";
}

}  // namespace

int main(int argc, char** argv) {
    // With no command at all, main exits with status 2, the same usage error as for an unknown
    // command.
    if (argc < 2) {
        PrintUsage(std::cerr);
        return 2;
    }
    // Utf8Arguments leaves out the program name, so all[0] is the command word.
    const std::vector<std::string> all = cli::Utf8Arguments(argc, argv);
    // If the list comes back empty, argv[1] still names the command. It exists here because argc
    // is at least 2.
    const std::string command = all.empty() ? std::string(argv[1]) : all[0];
    // The command's own arguments start after the command word. On an empty list the range stays
    // empty instead of starting past the end.
    const cli::Args args(all.begin() + (all.empty() ? 0 : 1), all.end());
    // Each command gets the remaining arguments and both streams, and its return value becomes the
    // exit status.
    if (command == "write") return cli::RunWriteCommand(args, std::cout, std::cerr);
    if (command == "drives") return cli::RunDrivesCommand(args, std::cout, std::cerr);
    if (command == "search") return cli::RunSearchCommand(args, std::cout, std::cerr);
    if (command == "cleanup") return cli::RunCleanupCommand(args, std::cout, std::cerr);
    if (command == "verify") return cli::RunVerifyCommand(args, std::cout, std::cerr);
    if (command == "unmark") return cli::RunUnmarkCommand(args, std::cout, std::cerr);
    // --version and help count only as the command word, so "fvn write --help" goes to the write
    // command.
    if (command == "--version") {
        std::cout << "fvn (Quillmore Ferrovane) " << common::ProgramVersion << "\n";
        return 0;
    }
    if (command == "--help" || command == "-h" || command == "help") {
        PrintUsage(std::cout);
        return 0;
    }
    // An unknown word is echoed back, then the usage follows on standard error.
    std::cerr << "fvn: unknown command '" << command << "'\n\n";
    PrintUsage(std::cerr);
    return 2;
}
