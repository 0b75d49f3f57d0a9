// The console title: Windows sets it through its console API; elsewhere a
// stand-in of the same shape sends it to the controlling terminal.
#ifndef INDIRECTION_CONSOLE_TITLE_H
#define INDIRECTION_CONSOLE_TITLE_H

#ifdef _WIN32
#include <windows.h>
#else
// Sets the title of the terminal this process is attached to, and puts the
// previous title back when the process ends, by exit or by signal. Returns
// nonzero on success; 0 when there is no terminal, when this is not the
// terminal's foreground job, when TERM names none that can put an old title
// back, when the title is not UTF-8 or holds a control character, or when
// the old title can't be saved at once (a paused terminal, say).
int SetConsoleTitleA(const char *title);
#endif

#endif
