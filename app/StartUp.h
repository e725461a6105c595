#pragma once

// Brings the program up: the application object with its menu bar, then
// the one window. The framework runs it once, before the event loop.
void StartUp();
