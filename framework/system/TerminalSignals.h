#pragma once

// Takes the process out of reach of the terminal it was started from, so
// that Ctrl+C, Ctrl+Z, Ctrl+\ or closing the terminal, meant for the program
// that launched it, cannot take the watchdog down with that program or stop
// it. It leaves the launcher's session; where it may not (it leads a process
// group already, as a shell job does), it ignores SIGHUP, SIGINT, SIGQUIT
// and SIGTSTP instead. SIGTERM ends it, whatever the starter ignored or
// blocked. Commands it runs get the default dispositions back (Shell).
void LeaveTerminalSession();
