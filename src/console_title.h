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
// terminal's foreground job, when the environment names no terminal that can
// put an old title back (title_rule.h), when the title is not UTF-8 or holds
// a control character, or when the terminal takes nothing at once (a paused
// terminal, say). A sequence the terminal has taken part of is finished
// before anything else: waiting for as long as it takes when stdout is that
// terminal, up to a second otherwise, after which the call returns 0 and the
// rest goes first at the next call or at the end.
int SetConsoleTitleA(const char *title);
#endif

#endif
