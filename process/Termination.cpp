/*
 * Each request runs kill through a fresh Shell, used once.
 */
#include "Termination.h"

#include "Shell.h"

void RequestTermination(const std::string& pid) {
  Shell shell;
  shell.Execute("kill", pid);
}
