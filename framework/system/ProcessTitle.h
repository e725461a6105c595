#pragma once

// What ps and pkill -f read as a process's command line is its argv's
// memory. A process that goes on as something else than what was started
// (a launcher's fork that keeps the clipboard) says so there, so that a
// pattern meant for the command does not reach it.

// Notes where argv lies; called from main with main's own arguments.
void KeepProcessTitleArea(int argc, char** argv);
// Writes title over argv's strings, the rest of them zeroed: the command
// line then reads as title alone. Cut to fit where argv was shorter.
void SetProcessTitle(const char* title);
