// Starts the program under test the way a user's shell, script or service
// would, and collects what it gives back.
#ifndef INDIRECTION_TESTS_LAUNCH_H
#define INDIRECTION_TESTS_LAUNCH_H

#include <string>
#include <vector>

#include "child.h"

// Which build is under test: given on the test binary's command line, so that
// one suite checks the native program and the Windows exe alike.
struct Target {
    std::string program;
    std::vector<std::string> emulator; // e.g. {"env", ..., "wine"}; empty to run directly
    std::string eol;                   // the line end the program writes
    bool windows = false;
    std::string windows_parent; // a Windows program that starts it as Windows parents do
};

Target &target();

// How a run starts, as the harness has it, with the program's arguments and
// the terminal the run stands for in place of a whole environment.
struct Launch : Child {
    std::vector<std::string> args;
    bool empty_environment = false; // not even PATH, HOME or the terminal's variables
    // TERM as the program sees it; nullptr for none at all.
    const char *term = "xterm-256color";
    // What else the terminal sets in its shell, as NAME=value: xterm's mark,
    // without which an xterm-256color could be any terminal.
    std::vector<const char *> terminal_sets = {"XTERM_VERSION=XTerm(379)"};
};

using Result = Ended;

// Runs the program under test, or another program through the same emulator,
// from an environment of its terminal's alone, whoever runs the tests (see
// environment_of). A run is allowed a few seconds, more under an emulator,
// unless the launch says how many.
Result run(const Launch &launch, const std::string &program = target().program);

#endif
