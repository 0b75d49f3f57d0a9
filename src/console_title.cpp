// The terminal's title, set the way xterm and its descendants understand it.
// It goes to the controlling terminal, never to standard output, so a
// redirected stdout holds only the program's own lines.
#include "console_title.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

// The environment, which POSIX has a program declare for itself.
extern "C" char **environ;

namespace {

const char save_title[] = "\033[22;0t";
const char restore_title[] = "\033[23;0t";

// What the environment says of the terminal.
struct Marks {
    const char *term = nullptr;
    bool of_one_without_a_stack = false;
    bool of_one_with_a_stack = false;
    bool of_a_tmux_pane = false;
};

// Each variable a terminal marks its shell with, and how its value is read.
enum class Reading { term, other_program, window_zero, rxvt_colors, no_stack, stack, tmux_pane };
struct Variable {
    const char *name;
    Reading reading;
};
constexpr Variable variables[] = {
    {"TERM", Reading::term},
    {"TERM_PROGRAM", Reading::other_program}, // but tmux's and Terminology's
    {"WINDOWID", Reading::window_zero},       // qterminal's, cool-retro-term's
    {"COLORTERM", Reading::rxvt_colors},      // rxvt-unicode's
    {"STY", Reading::no_stack},               // GNU screen's
    {"KONSOLE_VERSION", Reading::no_stack},
    {"ZUTTY_VERSION", Reading::no_stack},
    {"INSIDE_EMACS", Reading::no_stack},
    {"VIM_TERMINAL", Reading::no_stack},
    {"NVIM", Reading::no_stack},
    {"XTERM_VERSION", Reading::stack},
    {"VTE_VERSION", Reading::stack},
    {"KITTY_WINDOW_ID", Reading::stack},
    {"TERMINOLOGY", Reading::stack},
    {"ALACRITTY_WINDOW_ID", Reading::stack},
    {"ALACRITTY_LOG", Reading::stack},
    {"MLTERM", Reading::stack},
    {"TMUX", Reading::tmux_pane},
};

// The names' first letters: one look passes over most of an environment.
constexpr std::array<bool, 256> first_letters = [] {
    std::array<bool, 256> letters{};
    for (const Variable &variable : variables)
        letters[static_cast<unsigned char>(variable.name[0])] = true;
    return letters;
}();

// The value in entry ("NAME=value") if it is named name, or nullptr.
const char *value_of(const char *entry, const char *name)
{
    while (*name != '\0' && *entry == *name) {
        ++entry;
        ++name;
    }
    return *name == '\0' && *entry == '=' ? entry + 1 : nullptr;
}

void read_mark(Marks &marks, Reading reading, const char *value)
{
    switch (reading) {
    case Reading::term:
        if (marks.term == nullptr) // the first, as getenv reads it
            marks.term = value;
        return;
    case Reading::other_program:
        marks.of_one_without_a_stack |=
            std::strcmp(value, "tmux") != 0 && std::strcmp(value, "terminology") != 0;
        return;
    case Reading::window_zero:
        marks.of_one_without_a_stack |= std::strcmp(value, "0") == 0;
        return;
    case Reading::rxvt_colors:
        marks.of_one_without_a_stack |= std::strncmp(value, "rxvt", 4) == 0;
        return;
    case Reading::no_stack: // even empty
        marks.of_one_without_a_stack = true;
        return;
    case Reading::stack:
        marks.of_one_with_a_stack |= *value != '\0';
        return;
    case Reading::tmux_pane:
        marks.of_a_tmux_pane |= *value != '\0';
        return;
    }
}

// One pass over the environment, which is often large and mostly not ours.
Marks read_marks()
{
    Marks marks;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        if (!first_letters[static_cast<unsigned char>(**entry)])
            continue;
        for (const Variable &variable : variables)
            if (const char *value = value_of(*entry, variable.name)) {
                read_mark(marks, variable.reading, value);
                break;
            }
    }
    return marks;
}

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
    const Marks marks = read_marks();
    if (marks.term == nullptr || marks.of_one_without_a_stack)
        return false;
    const std::string_view term = marks.term;
    const std::string_view family(marks.term, std::strcspn(marks.term, "-."));
    if (term == "xterm-kitty" || family == "alacritty" || family == "mlterm" || family == "foot" ||
        family == "tmux")
        return true;
    if (family == "screen")
        return marks.of_a_tmux_pane;
    if (family == "xterm")
        return marks.of_one_with_a_stack || marks.of_a_tmux_pane;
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
        if (lead >= 0x20 && lead < 0x7f)
            continue; // printable ASCII, as most titles are throughout
        if (lead < 0x80)
            return false; // C0 or DEL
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
// or the system sends it, without running exit handlers; the real-time ones
// too (see catch_ending_signals). SIGKILL and SIGSTOP cannot be caught, and
// the program's own faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS,
// SIGTRAP) are left alone: a program in that state should not go on writing
// to the terminal.
const int ending_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM,
    SIGUSR1,   SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGXFSZ,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Holds back every signal that can be, so that none ends the run, stops it
// (Ctrl-Z, after which the shell writes its prompt) or writes the restore in
// the middle of a sequence, nor between the save and the handlers that put
// the old title back. SIGTTOU among them, so that the title goes back even if
// the job has been moved to the background meanwhile, rather than stopping it
// at its end. What was held before goes into before. (pthread_sigmask, as
// POSIX leaves sigprocmask unspecified in a program with threads.)
void hold_signals(sigset_t *before)
{
    sigset_t every_signal;
    sigfillset(&every_signal);
    pthread_sigmask(SIG_BLOCK, &every_signal, before);
}

// The terminal, open while the old title is saved and not yet put back: the
// restore is written once, by whichever of exit and a signal comes first.
// Before the save it is not_opened; once the restore is written, or the
// terminal has stopped taking output in mid-sequence, let_go: nothing more is
// written to it.
constexpr int not_opened = -1;
constexpr int let_go = -2;
volatile std::sig_atomic_t terminal = not_opened;

// How long a sequence once begun may wait for the terminal to take the rest.
constexpr int seconds_to_finish = 1;

// Waits until the terminal can take more, or the deadline (on the monotonic
// clock) has passed. Async-signal-safe.
bool wait_for_room(int fd, const timespec &deadline)
{
    for (;;) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long ms_left = (deadline.tv_sec - now.tv_sec) * 1000LL +
                                  (deadline.tv_nsec - now.tv_nsec + 999999) / 1000000;
        if (ms_left <= 0)
            return false;
        pollfd room = {fd, POLLOUT, 0};
        const int ready = poll(&room, 1, static_cast<int>(ms_left));
        if (ready > 0)
            return true; // room, or an error that the next write reports
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

enum class Sent { none, all, part };

// What a write that did not take the whole sequence leaves: a terminal that
// took none of it at once (paused with Ctrl-S) is sent none, rather than
// holding the program. Once part of a sequence is on the terminal, the rest
// must follow, or whatever is written next would land inside it: the
// terminal is given seconds_to_finish to take it, as a terminal that is only
// slow does. One that has not taken it by then is taking next to no output,
// and rather than hold the program up longer, the rest stays unsent.
// Async-signal-safe.
Sent finish(int fd, const char *text, std::size_t left, ssize_t written)
{
    bool begun = false;
    bool waiting = false;
    timespec deadline{};
    for (;; written = write(fd, text, left)) {
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno != EAGAIN)
            return begun ? Sent::part : Sent::none; // the terminal has gone
        if (written > 0) {
            begun = true;
            text += written;
            left -= static_cast<std::size_t>(written);
            if (left == 0)
                return Sent::all;
            continue;
        }
        // The terminal is full.
        if (!begun)
            return Sent::none;
        if (!waiting) {
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            deadline.tv_sec += seconds_to_finish;
            waiting = true;
        }
        if (!wait_for_room(fd, deadline))
            return Sent::part;
    }
}

// The terminal is open without blocking, so a write takes what fits at
// once: nearly always the whole sequence. Async-signal-safe.
Sent send(int fd, const char *text, std::size_t size)
{
    const ssize_t written = write(fd, text, size);
    if (written >= 0 && static_cast<std::size_t>(written) == size)
        return Sent::all;
    return finish(fd, text, size, written);
}

// Runs with every other signal held back, so nothing can come between
// writing the restore and marking it written. The signal's action is back to
// its default (SA_RESETHAND), so raising it again ends the process as soon
// as this returns. Async-signal-safe.
extern "C" void put_back_title_and_end(int signal_number)
{
    const int fd = terminal;
    if (fd >= 0) {
        send(fd, restore_title, sizeof restore_title - 1);
        terminal = let_go;
    }
    raise(signal_number);
}

// One call installs the handler and reads what the parent left. A signal the
// parent ignores stays ignored: a second call puts that back, and as every
// signal is held back meanwhile, none can reach the handler between the two.
void catch_if_left_at_default(int signal_number, const struct sigaction &put_back)
{
    struct sigaction left_by_parent;
    if (sigaction(signal_number, &put_back, &left_by_parent) == 0 &&
        left_by_parent.sa_handler != SIG_DFL)
        sigaction(signal_number, &left_by_parent, nullptr);
}

// Signals that the parent left at their default end the process; catch them
// while the title is ours. Once the title is back, the handler does what the
// default would have done, so nothing needs undoing at exit.
void catch_ending_signals()
{
    struct sigaction put_back = {};
    put_back.sa_handler = put_back_title_and_end;
    sigfillset(&put_back.sa_mask);
    put_back.sa_flags = static_cast<int>(SA_RESETHAND); // 0x80000000 on Linux
    for (const int signal_number : ending_signals)
        catch_if_left_at_default(signal_number, put_back);
#ifdef SIGRTMIN
    for (int signal_number = SIGRTMIN, last = SIGRTMAX; signal_number <= last; ++signal_number)
        catch_if_left_at_default(signal_number, put_back);
#endif
}

void put_back_title()
{
    sigset_t before;
    hold_signals(&before);
    const int fd = terminal;
    if (fd >= 0) {
        send(fd, restore_title, sizeof restore_title - 1);
        close(fd);
        terminal = let_go;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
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
// Windows console's does. Returns false, with nothing to put back, when the
// save could not be sent.
bool save_the_old_title(int fd)
{
    const Sent sent = send(fd, save_title, sizeof save_title - 1);
    if (sent == Sent::part)
        terminal = let_go;
    if (sent != Sent::all)
        return false;
    terminal = fd;
    catch_ending_signals();
    std::atexit(put_back_title);
    return true;
}

// The title's sequence goes in one piece, so that one write can send it
// whole: built on the stack, as titles are short, or on the heap for a long
// one.
bool send_title(int fd, const char *title)
{
    static const char opening[] = "\033]0;";
    const std::size_t length = std::strlen(title);
    const std::size_t size = sizeof opening - 1 + length + 1;
    char on_stack[256];
    std::string on_heap;
    char *sequence = on_stack;
    if (size > sizeof on_stack) {
        on_heap.resize(size);
        sequence = &on_heap[0];
    }
    std::memcpy(sequence, opening, sizeof opening - 1);
    std::memcpy(sequence + sizeof opening - 1, title, length);
    sequence[size - 1] = '\a';
    const Sent sent = send(fd, sequence, size);
    if (sent == Sent::part) {
        close(fd);
        terminal = let_go;
    }
    return sent == Sent::all;
}

// Saves the old title if that is still to do, then sends the new one.
bool retitle(const char *title)
{
    if (terminal == not_opened) {
        const int fd = open_terminal();
        if (fd < 0)
            return false;
        if (!in_foreground(fd) || !save_the_old_title(fd)) {
            close(fd);
            return false;
        }
    } else if (terminal < 0 || !in_foreground(terminal)) {
        return false;
    }
    return send_title(terminal, title);
}

} // namespace

int SetConsoleTitleA(const char *title)
{
    if (title == nullptr || !printable(title) || !keeps_a_title_stack())
        return 0;
    sigset_t before;
    hold_signals(&before);
    const bool set = retitle(title);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return set ? 1 : 0;
}
