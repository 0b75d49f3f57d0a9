// What a shell leaves a program it starts, whoever started the tests: under
// nohup, in a script's background job, under another umask or locale.
#ifndef INDIRECTION_TESTS_SHELL_STATE_H
#define INDIRECTION_TESTS_SHELL_STATE_H

// In a child, before it runs what is tested: every signal at its default
// action and none blocked, umask 022, LC_ALL=C, no core files, and no
// TMUX or STY from a multiplexer the tests happen to run in.
void leave_as_a_shell_does();

#endif
