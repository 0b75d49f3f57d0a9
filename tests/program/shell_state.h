// What a shell leaves a program it starts, whoever started the tests: under
// nohup, in a script's background job, under another umask or locale.
#ifndef INDIRECTION_TESTS_SHELL_STATE_H
#define INDIRECTION_TESTS_SHELL_STATE_H

// In a child, before it runs what is tested: every signal at its default
// action and none blocked, umask 022, LC_ALL=C, no core files, and none of
// the variables (TMUX, STY, XTERM_VERSION, ...) by which the terminal the
// tests happen to run in would tell the title layer what it is.
void leave_as_a_shell_does();

#endif
