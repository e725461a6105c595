#pragma once

#include <memory>

#include "framework/toolkit/MenuBar.h"

// The program's one menu bar, shared by the application and the window: a
// File menu with Quit, and an Edit menu whose items run nothing of ours.
class MenuBar1 : public MenuBar {
 public:
  void Constructor();
  void Untitled0();  // the File menu
  void Untitled1();  // the Edit menu
};

// The shared menu bar, built on first use.
std::shared_ptr<class MenuBar1> MenuBar1();

// Drops the shared reference at the end of the run.
void ReleaseMenuBar1();
