#pragma once

#include "framework/toolkit/MenuItem.h"

// The root of a menu tree: its children are the menus shown in the bar.
class MenuBar : public MenuItem {};
