/*
 * Passes the arguments after the program name to runDevcloud and returns its status.
 */
#include <iostream>

#include "admin_cli.h"

int main(int argc, char** argv) {
  return morvanta::devcloud::runDevcloud(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
