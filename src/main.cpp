#include <cstdio>
#include <cstdlib>

#include "app/run.h"
#include "qt/qt_shell_builder.h"

int main(int argc, char** argv) {
  int code = 0;
  {
    kivo::QtShellBuilder builder(argc, argv);
    code = kivo::run(builder);
  }
  // Background threads run for the life of the process and are never joined: end it here, before
  // static destructors could pull state from under them.
  std::fflush(nullptr);
  std::_Exit(code);
}
