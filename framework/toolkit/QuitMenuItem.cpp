#include "framework/toolkit/QuitMenuItem.h"

#include "framework/toolkit/Application.h"
#include "framework/toolkit/NilObjectException.h"

void QuitMenuItem::Action() { Require(Application::Instance()).Quit(0); }
