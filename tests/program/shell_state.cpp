#include "shell_state.h"

#include <csignal>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/stat.h>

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
    // The terminal is the one the test makes, not a multiplexer the tests run in.
    unsetenv("TMUX");
    unsetenv("STY");
    // A signal whose default dumps core (SIGQUIT, SIGXCPU, ...) leaves none behind.
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
}
