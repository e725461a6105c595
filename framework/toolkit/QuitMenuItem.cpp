/*
 * Quits with code 0, or throws when no application is registered.
 */
#include "QuitMenuItem.h"

#include "Application.h"
#include "NilObjectException.h"

void QuitMenuItem::Action() { Require(Application::Instance()).Quit(0); }
