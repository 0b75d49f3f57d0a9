// The console title: Windows sets it through its console API; elsewhere a
// stand-in of the same shape sends it to the controlling terminal.
#ifndef INDIRECTION_CONSOLE_TITLE_H
#define INDIRECTION_CONSOLE_TITLE_H

#ifdef _WIN32
#include <windows.h>
#else
// Sets the title of the terminal this process is attached to, and puts the
// old one back when the process ends (at exit after the program's own exit
// handlers); returns nonzero on success, and never throws. The first call
// that reaches the terminal installs a handler for every ending signal left
// at its default. When it sends a title, and when not, and what a caller
// with threads or handlers of its own must know: docs/title.md.
int SetConsoleTitleA(const char *title);
#endif

#endif
