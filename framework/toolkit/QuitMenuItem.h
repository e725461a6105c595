#pragma once

#include "framework/toolkit/MenuItem.h"

// Chosen, it quits the application with code 0; the program adds nothing.
class QuitMenuItem : public MenuItem {
 public:
  void Action() override;
};
