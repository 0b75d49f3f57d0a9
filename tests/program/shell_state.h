// What a shell leaves a program it starts, whoever started the tests: under
// nohup, in a script's background job, under another umask or locale.
#ifndef INDIRECTION_TESTS_SHELL_STATE_H
#define INDIRECTION_TESTS_SHELL_STATE_H

#include <string>
#include <vector>

// The variables by which a terminal tells the title layer what it is, as
// tests/terminal_marks.txt lists them.
const std::vector<std::string> &terminal_marks();

// In a child, before it runs what is tested: every signal at its default
// action and none blocked, umask 022, LC_ALL=C, no core files, and none of
// the terminal marks, by which the terminal the tests happen to run in
// would tell the title layer what it is.
void leave_as_a_shell_does();

#endif
