#include <string>
#include <vector>

#include "FrontEnd.h"
#include "platform/program.h"

// The front end reads the arguments as UTF-8 on every system, so a file name
// reaches the file service (platform/files.h) as it was typed.
int main(int argc, char** argv) {
  platform::ShowUtf8OnConsole();
  std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
  std::vector<char*> pointers;
  pointers.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return UpdaterMain(static_cast<int>(arguments.size()), pointers.data());
}
