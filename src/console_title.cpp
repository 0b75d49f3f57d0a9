// The terminal's title, set the way xterm and its descendants understand it.
// It goes to the controlling terminal, never to standard output, so a
// redirected stdout holds only the program's own lines.
#include "console_title.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char save_title[] = "\033[22;0t";
const char restore_title[] = "\033[23;0t";

// Only a terminal that keeps a stack of titles can have its old one put
// back; any other is renamed for good. TERM names a family more often than
// a terminal (five that keep no stack call themselves xterm), so the marks a
// terminal leaves in its shell's environment decide too, and every doubt
// leaves the title out: a mistake here may cost a title, never rename a
// terminal. First, no title where any mark of a terminal that keeps none, or
// is not shown to keep one, is present: GNU screen's, whatever TERM its
// windows have; Konsole's, zutty's and rxvt-unicode's; the WINDOWID of 0
// that qterminal and cool-retro-term set; a TERM_PROGRAM other than tmux's
// or Terminology's; and the terminals of editors, which inherit the outer
// one's marks. A terminal started from one of these inherits the mark and
// loses its title, the safe mistake. Then the terminal must name itself: by
// TERM alone where it names one terminal (these survive ssh, which passes
// nothing else), tmux's panes as screen with TMUX, or an xterm whose own
// mark says which: xterm, VTE's terminals, kitty, Terminology, alacritty
// and mlterm (which say xterm where their terminfo is missing), tmux.
bool keeps_a_title_stack()
{
    const char *term = std::getenv("TERM");
    if (term == nullptr)
        return false;
    const auto is = [](const char *name, const char *value) {
        const char *set = std::getenv(name);
        return set != nullptr && std::strcmp(set, value) == 0;
    };
    for (const char *mark :
         {"STY", "KONSOLE_VERSION", "ZUTTY_VERSION", "INSIDE_EMACS", "VIM_TERMINAL", "NVIM"})
        if (std::getenv(mark) != nullptr)
            return false;
    const char *colors = std::getenv("COLORTERM");
    if (is("WINDOWID", "0") || (colors != nullptr && std::strncmp(colors, "rxvt", 4) == 0))
        return false;
    if (std::getenv("TERM_PROGRAM") != nullptr && !is("TERM_PROGRAM", "tmux") &&
        !is("TERM_PROGRAM", "terminology"))
        return false;

    const std::string family(term, std::strcspn(term, "-."));
    if (std::strcmp(term, "xterm-kitty") == 0 || family == "alacritty" || family == "mlterm" ||
        family == "foot" || family == "tmux")
        return true;
    const auto named = [](const char *name) {
        const char *set = std::getenv(name);
        return set != nullptr && *set != '\0';
    };
    if (family == "screen")
        return named("TMUX");
    if (family == "xterm")
        for (const char *mark : {"XTERM_VERSION", "VTE_VERSION", "KITTY_WINDOW_ID", "TERMINOLOGY",
                                 "ALACRITTY_WINDOW_ID", "ALACRITTY_LOG", "MLTERM", "TMUX"})
            if (named(mark))
                return true;
    return false;
}

// Well-formed UTF-8 with no control character: C0, DEL or C1, raw or
// encoded, would end the title sequence early and hand the rest of the
// caption to the terminal as commands.
bool printable(const char *title)
{
    const auto *byte = reinterpret_cast<const unsigned char *>(title);
    while (*byte != 0) {
        const unsigned char lead = *byte++;
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7f)
                return false;
            continue;
        }
        int more;
        char32_t code;
        if (lead >= 0xc2 && lead <= 0xdf) {
            more = 1;
            code = lead & 0x1fU;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            more = 2;
            code = lead & 0x0fU;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            more = 3;
            code = lead & 0x07U;
        } else {
            return false; // a continuation byte first, an overlong lead, or past U+10FFFF
        }
        for (; more > 0; --more, ++byte) {
            if ((*byte & 0xc0U) != 0x80)
                return false; // cut short
            code = code << 6 | (*byte & 0x3fU);
        }
        const bool overlong = (lead == 0xe0 && code < 0x800) || (lead == 0xf0 && code < 0x10000);
        if (overlong || code <= 0x9f || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
            return false;
    }
    return true;
}

// Every signal whose default action ends the process, as a user, a parent
// or the system sends it, without running exit handlers. SIGKILL and SIGSTOP
// cannot be caught, and the program's own faults (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGSYS, SIGTRAP) are left alone: a program in that state
// should not go on writing to the terminal.
sigset_t ending_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
                                    SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF})
        sigaddset(&signals, signal_number);
#ifdef SIGPOLL
    sigaddset(&signals, SIGPOLL);
#endif
#ifdef SIGPWR
    sigaddset(&signals, SIGPWR);
#endif
#ifdef SIGSTKFLT
    sigaddset(&signals, SIGSTKFLT);
#endif
#ifdef SIGRTMIN
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        sigaddset(&signals, signal_number);
#endif
    return signals;
}

// The terminal, open while the old title is saved and not yet put back: the
// restore is written once, by whichever of exit and a signal comes first.
volatile std::sig_atomic_t terminal = -1;

// The terminal is open without blocking: a write that cannot go at once (a
// terminal paused with Ctrl-S) fails rather than holding the program.
bool write_all(int fd, const char *text, std::size_t left)
{
    while (left > 0) {
        const ssize_t written = write(fd, text, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// What is held back while the old title is saved or put back: the caught
// signals, and SIGTTOU, so that the title goes back even if the job has been
// moved to the background meanwhile, rather than stopping it at its end.
sigset_t held_back()
{
    sigset_t held = ending_signals();
    sigaddset(&held, SIGTTOU);
    return held;
}

// Runs with the other caught signals held back, so nothing can come between
// writing the restore and marking it written. The signal's action is back to
// its default (SA_RESETHAND), so raising it again ends the process as soon
// as this returns. Async-signal-safe.
extern "C" void put_back_title_and_end(int signal_number)
{
    if (terminal >= 0) {
        write_all(terminal, restore_title, sizeof restore_title - 1);
        terminal = -1;
    }
    raise(signal_number);
}

// Signals that the parent left at their default end the process; catch them
// while the title is ours. One the parent ignores stays ignored. Once the
// title is back, the handler does what the default would have done, so
// nothing needs undoing at exit.
void catch_ending_signals()
{
    struct sigaction put_back = {};
    put_back.sa_handler = put_back_title_and_end;
    put_back.sa_mask = held_back();
    put_back.sa_flags = static_cast<int>(SA_RESETHAND); // 0x80000000 on Linux
    const sigset_t signals = ending_signals();
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        struct sigaction left_by_parent;
        if (sigismember(&signals, signal_number) == 1 &&
            sigaction(signal_number, nullptr, &left_by_parent) == 0 &&
            left_by_parent.sa_handler == SIG_DFL)
            sigaction(signal_number, &put_back, nullptr);
    }
}

void put_back_title()
{
    const sigset_t held = held_back();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &held, &before);
    if (terminal >= 0) {
        write_all(terminal, restore_title, sizeof restore_title - 1);
        close(terminal);
        terminal = -1;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Opens the controlling terminal on a descriptor above the standard ones:
// with stdout closed, open() would hand back 1 and the program's lines would
// then reach the terminal.
int open_terminal()
{
    const int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return high;
}

// Only the foreground job may retitle the terminal: a background one would
// do it under whatever runs in front, or be stopped for trying.
bool in_foreground(int fd)
{
    return tcgetpgrp(fd) == getpgrp();
}

// Saves the current title, so that it comes back however we end, as a
// Windows console's does. Nothing may end the run between the save and the
// means of putting it back; the write cannot block, so holding the signals
// back across it delays none. Returns false, with nothing to put back, when
// the save could not be written.
bool save_the_old_title(int fd)
{
    const sigset_t held = held_back();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &held, &before);
    const bool saved = write_all(fd, save_title, sizeof save_title - 1);
    if (saved) {
        terminal = fd;
        catch_ending_signals();
        std::atexit(put_back_title);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return saved;
}

} // namespace

int SetConsoleTitleA(const char *title)
{
    if (title == nullptr || !printable(title) || !keeps_a_title_stack())
        return 0;
    if (terminal < 0) {
        const int fd = open_terminal();
        if (fd < 0)
            return 0;
        if (!in_foreground(fd) || !save_the_old_title(fd)) {
            close(fd);
            return 0;
        }
    } else if (!in_foreground(terminal)) {
        return 0;
    }
    const std::string sequence = std::string("\033]0;") + title + "\a";
    return write_all(terminal, sequence.data(), sequence.size()) ? 1 : 0;
}
