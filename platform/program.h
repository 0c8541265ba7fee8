#pragma once
// What the host system hands the program when it starts: its arguments, and
// the console its text goes to. Text inside the program is UTF-8, file names
// included (platform/files.h).

#include <string>
#include <vector>

namespace platform {

// The program's arguments as UTF-8 text, the program's own name first. On
// Windows they come from the UTF-16 command line, split by the system's rules
// (quotes group, a backslash escapes a quote), which `argv` follows too but
// holds in the ANSI code page, which cannot spell most names; elsewhere they
// are `argv` itself.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Makes the console show the program's UTF-8 text as written until the
// process ends. On Windows the console's output code page becomes UTF-8 and
// goes back to what it was when the process exits; output to a file or pipe
// carries the UTF-8 bytes in any case. Nothing to do elsewhere.
void ShowUtf8OnConsole();

}  // namespace platform
