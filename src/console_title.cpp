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

// The signals that end a run before its exit handlers do: a reader that has
// gone (SIGPIPE in a pipeline), an interrupt, a hang-up, a termination.
const int ending_signals[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM};
struct sigaction left_by_parent[std::size(ending_signals)];
bool caught[std::size(ending_signals)];

int terminal = -1;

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

bool write_all(int fd, const std::string &text)
{
    return write_all(fd, text.data(), text.size());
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

// Async-signal-safe: the title comes back, then the signal, with its default
// action again, ends the process as soon as this returns.
extern "C" void put_back_title_and_end(int signal_number)
{
    write_all(terminal, restore_title, sizeof restore_title - 1);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Signals that the parent left at their default end the process; catch them
// while the title is ours. One the parent ignores stays ignored.
void catch_ending_signals()
{
    struct sigaction put_back = {};
    put_back.sa_handler = put_back_title_and_end;
    sigemptyset(&put_back.sa_mask);
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
        if (sigaction(ending_signals[i], nullptr, &left_by_parent[i]) == 0 &&
            left_by_parent[i].sa_handler == SIG_DFL)
            caught[i] = sigaction(ending_signals[i], &put_back, nullptr) == 0;
    }
}

void put_back_title()
{
    write_all(terminal, restore_title, sizeof restore_title - 1);
    for (std::size_t i = 0; i < std::size(ending_signals); ++i)
        if (caught[i])
            sigaction(ending_signals[i], &left_by_parent[i], nullptr);
    close(terminal);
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

} // namespace

int SetConsoleTitleA(const char *title)
{
    if (title == nullptr || !printable(title) || !takes_a_title())
        return 0;
    if (terminal < 0) {
        terminal = open_terminal();
        if (terminal < 0)
            return 0;
        // Save the current title so that it comes back however we end, as a
        // Windows console's does.
        if (write_all(terminal, save_title, sizeof save_title - 1)) {
            catch_ending_signals();
            std::atexit(put_back_title);
        }
    }
    return write_all(terminal, std::string("\033]0;") + title + "\a") ? 1 : 0;
}
