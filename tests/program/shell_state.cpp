#include "shell_state.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

const std::vector<std::string> &terminal_marks()
{
    static const std::vector<std::string> marks = [] {
        std::vector<std::string> names;
        std::ifstream list(INDIRECTION_TERMINAL_MARKS);
        for (std::string line; std::getline(list, line);)
            if (!line.empty() && line[0] != '#')
                names.push_back(line);
        if (names.empty()) {
            std::fprintf(stderr, "no marks in %s\n", INDIRECTION_TERMINAL_MARKS);
            std::exit(125);
        }
        return names;
    }();
    return marks;
}

void leave_as_a_shell_does()
{
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (signal_number != SIGKILL && signal_number != SIGSTOP)
            signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    umask(022);
    setenv("LC_ALL", "C", 1);
    // The terminal is the one the test makes, not the one the tests run in:
    // none of the marks a terminal or a multiplexer leaves in its shell.
    for (const std::string &mark : terminal_marks())
        unsetenv(mark.c_str());
    // A signal whose default dumps core (SIGQUIT, SIGXCPU, ...) leaves none behind.
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
}
