// The terminal's title, set the way xterm and its descendants understand it.
// It goes to the controlling terminal, never to standard output, so a
// redirected stdout holds only the program's own lines.
#include "console_title.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char save_title[] = "\033[22;0t";
const char restore_title[] = "\033[23;0t";

// The families of terminals that take xterm's title sequence, as TERM names
// them before its first '-' or '.': xterm-256color, xterm-kitty,
// screen.xterm-256color, rxvt-unicode, tmux-256color, foot-extra, ... Any
// other terminal (dumb, linux, vt100, an Emacs buffer) would show the
// sequence as junk, so it gets nothing.
const char *const titled_families[] = {
    "xterm",   "rxvt",    "screen",  "tmux",  "alacritty", "kitty",  "foot",
    "wezterm", "contour", "konsole", "gnome", "vte",       "putty",  "st",
    "mlterm",  "Eterm",   "aterm",   "kterm", "mintty",    "cygwin", "iterm2"};

// The signals that a user, a parent or the system sends to end a job, and
// whose default action ends the process without running its exit handlers.
const int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                              SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
struct sigaction left_by_parent[std::size(ending_signals)];
bool caught[std::size(ending_signals)];

// The terminal, open while the old title is saved and not yet put back: the
// restore is written once, by whichever of exit and a signal comes first.
volatile std::sig_atomic_t terminal = -1;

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

bool takes_a_title()
{
    const char *term = std::getenv("TERM");
    if (term == nullptr)
        return false;
    const std::string family(term, std::strcspn(term, "-."));
    for (const char *name : titled_families)
        if (family == name)
            return true;
    return false;
}

// A control byte, C0 or (on an 8-bit terminal) C1, would end the title
// sequence early and hand the rest of the caption to the terminal as commands.
bool printable(const char *title)
{
    for (const char *c = title; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7f || (byte >= 0x80 && byte <= 0x9f))
            return false;
    }
    return true;
}

// What is held back while the old title is saved or put back: the caught
// signals, and SIGTTOU, so that the title goes back even if the job has been
// moved to the background meanwhile, rather than stopping it at its end.
sigset_t held_back()
{
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : ending_signals)
        sigaddset(&held, signal_number);
    sigaddset(&held, SIGTTOU);
    return held;
}

// Runs with the other caught signals held back, so nothing can come between
// writing the restore and marking it written. Async-signal-safe: the title
// comes back, then the signal, with its default action again, ends the
// process as soon as this returns.
extern "C" void put_back_title_and_end(int signal_number)
{
    if (terminal >= 0) {
        write_all(terminal, restore_title, sizeof restore_title - 1);
        terminal = -1;
    }
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Signals that the parent left at their default end the process; catch them
// while the title is ours. One the parent ignores stays ignored.
void catch_ending_signals()
{
    struct sigaction put_back = {};
    put_back.sa_handler = put_back_title_and_end;
    put_back.sa_mask = held_back();
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
        if (sigaction(ending_signals[i], nullptr, &left_by_parent[i]) == 0 &&
            left_by_parent[i].sa_handler == SIG_DFL)
            caught[i] = sigaction(ending_signals[i], &put_back, nullptr) == 0;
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
    for (std::size_t i = 0; i < std::size(ending_signals); ++i)
        if (caught[i])
            sigaction(ending_signals[i], &left_by_parent[i], nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Opens the controlling terminal on a descriptor above the standard ones:
// with stdout closed, open() would hand back 1 and the program's lines would
// then reach the terminal.
int open_terminal()
{
    const int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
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
// means of putting it back. Returns false, with nothing to put back, when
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
    if (title == nullptr || !printable(title) || !takes_a_title())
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
