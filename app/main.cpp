#include "Application.h"
#include "MenuBar1.h"
#include "StartUp.h"

int main(int argc, char** argv) {
  static char fallbackName[] = "pollwatch";
  const int status = Application::Run(argc > 0 ? argv[0] : fallbackName, StartUp);
  ReleaseMenuBar1();
  return status;
}
