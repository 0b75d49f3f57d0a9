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
// the terminal takes nothing at once (a paused terminal, say). A sequence the
// terminal has taken part of is finished, waiting up to a second for it; a
// terminal that has not taken the rest by then gets nothing more from this
// process, and the call returns 0.
int SetConsoleTitleA(const char *title);
#endif

#endif
