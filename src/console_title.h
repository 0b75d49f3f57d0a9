// The console title: Windows sets it through its console API; elsewhere a
// stand-in of the same shape sends it to the controlling terminal.
#ifndef INDIRECTION_CONSOLE_TITLE_H
#define INDIRECTION_CONSOLE_TITLE_H

#ifdef _WIN32
#include <windows.h>
#else
// Sets the title of the terminal this process is attached to, and puts the
// old one back when the process ends; returns nonzero on success. When it
// sends a title, and when not, and what a caller with threads must do:
// docs/title.md.
int SetConsoleTitleA(const char *title);
#endif

#endif
