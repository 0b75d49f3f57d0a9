#include "shell_state.h"

#include <csignal>
#include <cstdlib>
#include <initializer_list>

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
    // The terminal is the one the test makes, not the one the tests run in:
    // none of the marks a terminal or a multiplexer leaves in its shell.
    for (const char *mark :
         {"TMUX", "STY", "TERM_PROGRAM", "KONSOLE_VERSION", "ZUTTY_VERSION", "WINDOWID",
          "COLORTERM", "INSIDE_EMACS", "VIM_TERMINAL", "NVIM", "XTERM_VERSION", "VTE_VERSION",
          "KITTY_WINDOW_ID", "TERMINOLOGY", "ALACRITTY_WINDOW_ID", "ALACRITTY_LOG", "MLTERM"})
        unsetenv(mark);
    // A signal whose default dumps core (SIGQUIT, SIGXCPU, ...) leaves none behind.
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
}
