// The floor of a C++ command-line tool's start: the C++ runtime and its streams, and
// nothing else. Says what the ctl tool says without a command, and fails the same way.
#include <iostream>

int main() {
  std::cerr << "A subcommand is required\nRun with --help for more information.\n";
  return 2;
}
