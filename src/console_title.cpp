// The terminal's title, set the way xterm and its descendants understand it.
// It goes to the controlling terminal, never to standard output, so a
// redirected stdout holds only the program's own lines. The file follows
// docs/title.md's "How it is sent and put back".
#include "console_title.h"
#include "title_rule.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// The environment, which POSIX has a program declare for itself.
extern "C" char **environ;

namespace {

const char save_title[] = "\033[22;0t";
const char opening[] = "\033]0;";
const char restore_title[] = "\033[23;0t";
constexpr std::size_t save_size = sizeof save_title - 1;
// The save and a title of up to 244 bytes fit in the layer's own buffer.
constexpr std::size_t short_sequence = 256;

// How long the terminal is given, at the end, to take the rest of a sequence
// it has begun and then the restore, both together; and how long a caller's
// own handler for an ending signal waits for a title begun.
constexpr int seconds_to_finish = 1;

constexpr int not_opened = -1;
constexpr int let_go = -2;

// All the layer keeps. It changes only with every signal held, so a handler
// never finds it half changed.
struct State {
    // The terminal, open from the save until the end: not_opened before the
    // save; let_go once the restore is written, or the terminal has gone.
    int fd = not_opened;
    // What fstat said of it when opened: at the end, a number the caller has
    // closed and reused is known for what it is, and left alone.
    dev_t device = 0;
    ino_t inode = 0;
    dev_t rdev = 0;
    // The process that sent the save, the only one that puts the title back:
    // a child forked from it inherits the terminal, the handlers and the exit
    // hook, and would send a second restore for the one save.
    pid_t saver = 0;
    // The rest of a sequence the terminal has taken part of, which must reach
    // it before anything else does.
    const char *unsent = nullptr;
    std::size_t unsent_size = 0;
    // Decided once, where the handlers are installed: the ending signals
    // whose handler is the layer's, and those the caller handles itself.
    // (One byte each rather than a sigset_t: sigaddset costs more than the
    // rest of the start together.)
    bool caught = false;
    enum Handler : unsigned char { other, ours, callers };
    Handler handler[NSIG] = {};
    // The caller's mask, during a call: what it holds stays held.
    const sigset_t *held_by_caller = nullptr;
    // A long sequence whose rest is left for the end, freed after it.
    char *kept = nullptr;
};
State state;

// Every signal whose default action ends the process, as a user, a parent
// or the system sends it, without running exit handlers; the real-time ones
// too (see for_each_ending_signal). SIGKILL and SIGSTOP cannot be caught, and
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

template <typename Action> void for_each_ending_signal(Action action)
{
    for (const int signal_number : ending_signals)
        action(signal_number);
#ifdef SIGRTMIN
    for (int signal_number = SIGRTMIN, last = SIGRTMAX; signal_number <= last; ++signal_number)
        action(signal_number);
#endif
}

extern "C" void put_back_title_and_end(int signal_number);
void put_back_title();

// Signals that the caller left at their default end the process; catch them,
// and the exit, before the save goes out, so that whatever ends the run once
// the terminal has begun to take it puts the old title back. Once it is
// back, the handler does what the default would have done, so nothing needs
// undoing at exit. One call installs the handler and reads what was there;
// a signal the caller ignores or handles itself gets that back in a second
// call, and as every signal is held meanwhile, none can reach the handler
// between the two.
void catch_the_ending()
{
    if (state.caught)
        return;
    state.caught = true;
    struct sigaction put_back = {};
    put_back.sa_handler = put_back_title_and_end;
    sigfillset(&put_back.sa_mask);
    put_back.sa_flags = static_cast<int>(SA_RESETHAND); // 0x80000000 on Linux
    for_each_ending_signal([&put_back](int signal_number) {
        struct sigaction left;
        if (sigaction(signal_number, &put_back, &left) != 0)
            return;
        if (left.sa_handler == SIG_DFL) {
            state.handler[signal_number] = State::ours;
            return;
        }
        sigaction(signal_number, &left, nullptr);
        if (left.sa_handler != SIG_IGN)
            state.handler[signal_number] = State::callers;
    });
    std::atexit(put_back_title);
}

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

// Only the job in the foreground retitles the terminal: a background one
// would do it under whatever runs in front, or be stopped for trying.
bool in_foreground(int fd)
{
    return tcgetpgrp(fd) == getpgrp();
}

// Whether fd is still the terminal the layer opened. Async-signal-safe.
bool is_the_terminal(int fd)
{
    struct stat now;
    return fstat(fd, &now) == 0 && now.st_dev == state.device && now.st_ino == state.inode &&
           now.st_rdev == state.rdev;
}

enum class Took { all, full, gone };

// Writes what the terminal takes at once of the unsent sequence: it is open
// without blocking, so nearly always the whole of it. Async-signal-safe.
Took write_what_fits(int fd)
{
    while (state.unsent_size > 0) {
        const ssize_t written = write(fd, state.unsent, state.unsent_size);
        if (written > 0) {
            state.unsent += written;
            state.unsent_size -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno != EAGAIN) {
            return Took::gone;
        } else {
            return Took::full;
        }
    }
    state.unsent = nullptr;
    return Took::all;
}

long long ms_until(const timespec &then)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (then.tv_sec - now.tv_sec) * 1000LL + (then.tv_nsec - now.tv_nsec + 999999) / 1000000;
}

// Waits until the terminal can take more, or the deadline (on the monotonic
// clock) has passed. Async-signal-safe.
bool wait_for_room(int fd, const timespec &deadline)
{
    for (long long ms_left; (ms_left = ms_until(deadline)) > 0;) {
        pollfd room = {fd, POLLOUT, 0};
        const int ready = poll(&room, 1, static_cast<int>(ms_left));
        if (ready > 0)
            return true; // room, or an error that the next write reports
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

// Whether an ending signal that the caller handles itself, and does not
// hold, is waiting.
bool callers_signal_waits()
{
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    bool waits = false;
    for_each_ending_signal([&pending, &waits](int signal_number) {
        waits |= sigismember(&pending, signal_number) == 1 &&
                 state.handler[signal_number] == State::callers &&
                 sigismember(state.held_by_caller, signal_number) == 0;
    });
    return waits;
}

// How often a wait for a title begun looks for a caller's ending signal.
constexpr int ms_between_looks = 50;

// Waits for the rest of a title begun, for as long as the terminal takes,
// letting in the ending signals whose handler is the layer's (but those the
// caller holds): the handler sends the rest and the restore and ends the
// process, so none comes back here. An ending signal that the caller handles
// itself waits no longer than the layer's own ending would give the
// terminal: a second from the last look that found none. Returns false when
// that second has run out; due holds when it does.
bool wait_for_room_however_long(int fd, timespec &due)
{
    sigset_t let_in;
    sigfillset(&let_in);
    for_each_ending_signal([&let_in](int signal_number) {
        if (state.handler[signal_number] == State::ours &&
            sigismember(state.held_by_caller, signal_number) == 0)
            sigdelset(&let_in, signal_number);
    });
    sigset_t held;
    pthread_sigmask(SIG_SETMASK, &let_in, &held);
    bool room = false;
    for (;;) {
        int wait_ms = ms_between_looks;
        if (due.tv_sec == 0 && due.tv_nsec == 0) {
            timespec looked;
            clock_gettime(CLOCK_MONOTONIC, &looked);
            if (callers_signal_waits()) {
                due = looked; // the second counts from the look before
                due.tv_sec += seconds_to_finish;
            }
        }
        if (due.tv_sec != 0 || due.tv_nsec != 0) {
            const long long ms_left = ms_until(due);
            if (ms_left <= 0)
                break;
            if (ms_left < wait_ms)
                wait_ms = static_cast<int>(ms_left);
        }
        pollfd wanted = {fd, POLLOUT, 0};
        if (poll(&wanted, 1, wait_ms) > 0) {
            room = true;
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &held, nullptr);
    return room;
}

enum class Sent { all, none, cut, gone };

// The start: a sequence the terminal takes nothing of is not sent, rather
// than holding the program (a terminal paused with Ctrl-S); once begun, the
// rest is waited for however long the terminal takes, wherever the
// program's lines go, or whatever is written to the terminal next would land
// inside it: this process's lines, or those that a pipe's other end copies
// there. cut: a caller's ending signal has waited its second, and the rest
// is left for the end.
Sent start(int fd, const char *sequence, std::size_t size)
{
    state.unsent = sequence;
    state.unsent_size = size;
    Took took = write_what_fits(fd);
    if (took == Took::full && state.unsent_size == size) {
        state.unsent = nullptr;
        state.unsent_size = 0;
        return Sent::none;
    }
    timespec due{};
    while (took == Took::full) {
        if (!wait_for_room_however_long(fd, due))
            return Sent::cut;
        took = write_what_fits(fd);
    }
    return took == Took::all ? Sent::all : Sent::gone;
}

// Writes the unsent sequence by the deadline, set at the first wait.
bool send_by(int fd, timespec &deadline)
{
    for (;;) {
        const Took took = write_what_fits(fd);
        if (took != Took::full)
            return took == Took::all;
        if (deadline.tv_sec == 0 && deadline.tv_nsec == 0) {
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            deadline.tv_sec += seconds_to_finish;
        }
        if (!wait_for_room(fd, deadline))
            return false;
    }
}

// The end, by exit or by a signal, with every signal held: in the process
// that saved the title, and on the terminal it opened, the rest of a
// sequence begun, then the restore, in that order and within one second.
// Returns the terminal, or -1 where there is none of the layer's to close.
// Async-signal-safe.
int end()
{
    const int fd = state.fd;
    if (fd < 0 || getpid() != state.saver)
        return -1;
    state.fd = let_go;
    if (!is_the_terminal(fd))
        return -1;
    timespec deadline{};
    if (state.unsent == nullptr || send_by(fd, deadline)) {
        state.unsent = restore_title;
        state.unsent_size = sizeof restore_title - 1;
        send_by(fd, deadline);
    }
    return fd;
}

// Runs with every other signal held back, so nothing can come between
// writing the restore and marking it written. The signal's action is back to
// its default (SA_RESETHAND), so raising it again ends the process as soon
// as this returns: a forked child, which sends nothing, dies by it too.
extern "C" void put_back_title_and_end(int signal_number)
{
    end();
    raise(signal_number);
}

void put_back_title()
{
    sigset_t before;
    hold_signals(&before);
    const int fd = end();
    if (fd >= 0)
        close(fd);
    std::free(state.kept);
    state.kept = nullptr;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Opens the controlling terminal on a descriptor above the standard ones:
// with stdout closed, open() would hand back 1 and the program's lines would
// then reach the terminal.
int open_terminal()
{
    int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 && fd <= STDERR_FILENO) {
        const int high = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(fd);
        fd = high;
    }
    struct stat opened;
    if (fd >= 0 && fstat(fd, &opened) != 0) {
        close(fd);
        return -1;
    }
    if (fd >= 0) {
        state.device = opened.st_dev;
        state.inode = opened.st_ino;
        state.rdev = opened.st_rdev;
    }
    return fd;
}

// With every signal held: sends the save, if that is still to do, and the
// title, sequence holding both. A process forked from the one that saved the
// old title has no save of its own to put back, and sends none.
bool retitle(const char *sequence, std::size_t size)
{
    int fd = state.fd;
    if (fd == not_opened) {
        fd = open_terminal();
        if (fd < 0)
            return false;
        if (!in_foreground(fd)) {
            close(fd);
            return false;
        }
        catch_the_ending();
        state.saver = getpid();
    } else if (fd < 0 || getpid() != state.saver) {
        return false;
    } else if (!is_the_terminal(fd)) {
        state.fd = let_go; // the caller has closed it: the number is no longer ours
        return false;
    } else if (!in_foreground(fd)) {
        return false;
    } else {
        sequence += save_size;
        size -= save_size;
    }
    const bool saving = state.fd == not_opened;
    state.fd = fd;
    const Sent sent = start(fd, sequence, size);
    if (sent == Sent::gone || (saving && sent == Sent::none)) {
        // A terminal that has gone is written no more; one that took nothing
        // of the save has nothing to put back, and a later call tries again.
        close(fd);
        state.fd = sent == Sent::gone ? let_go : not_opened;
    }
    return sent == Sent::all;
}

// Whether the user's locale, as setlocale(LC_CTYPE, "") would choose it,
// names UTF-8 as its character set: the codeset, after '.' and before '@',
// spelled UTF-8 or utf8 in any case. Read from the environment rather than
// by setlocale, which would change the locale of the whole process.
bool the_locale_is_utf8()
{
    const char *name = nullptr;
    for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        name = std::getenv(variable);
        if (name != nullptr && *name != '\0')
            break; // an empty one counts as unset
        name = nullptr;
    }
    if (name == nullptr)
        return false; // the C locale
    const char *codeset = name + std::strcspn(name, ".@");
    if (*codeset++ != '.')
        return false; // none named
    const std::size_t length = std::strcspn(codeset, "@");
    return (length == 5 && strncasecmp(codeset, "UTF-8", 5) == 0) ||
           (length == 4 && strncasecmp(codeset, "UTF8", 4) == 0);
}

// What a title may hold (docs/title.md): nothing the terminal could read as
// a control, which would end the title sequence early and hand the rest of
// the caption to the terminal as commands. In a UTF-8 locale, well-formed
// UTF-8 with no C0, DEL or C1 character, raw or encoded; in any other,
// printable ASCII alone, as a terminal that does not decode UTF-8 reads the
// bytes 0x80 to 0x9F as C1 controls wherever they stand. The locale is read
// only at the first byte past ASCII. Returns the title's length, or -1.
std::ptrdiff_t printable_length(const char *title)
{
    const auto *byte = reinterpret_cast<const unsigned char *>(title);
    bool in_utf8 = false; // the locale, once read, says UTF-8
    for (;;) {
        const unsigned char lead = *byte++;
        if (lead - 0x20U < 0x7fU - 0x20U)
            continue; // printable ASCII, as most titles are throughout
        if (lead == 0)
            return reinterpret_cast<const char *>(byte) - 1 - title;
        if (lead < 0x80)
            return -1; // C0 or DEL
        if (!in_utf8) {
            if (!the_locale_is_utf8())
                return -1;
            in_utf8 = true;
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
            return -1; // a continuation byte first, an overlong lead, or past U+10FFFF
        }
        for (; more > 0; --more, ++byte) {
            if ((*byte & 0xc0U) != 0x80)
                return -1; // cut short
            code = code << 6 | (*byte & 0x3fU);
        }
        const bool overlong = (lead == 0xe0 && code < 0x800) || (lead == 0xf0 && code < 0x10000);
        if (overlong || code <= 0x9f || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
            return -1;
    }
}

// The save and the title's sequence, made before any signal is held: in a
// buffer of the layer's own, as titles are short, or on the heap for a long
// one. nullptr where the heap has no room.
char *make_sequence(const char *title, std::size_t length, std::size_t size)
{
    static char short_one[short_sequence];
    char *sequence = size <= sizeof short_one ? short_one : static_cast<char *>(std::malloc(size));
    if (sequence == nullptr)
        return nullptr;
    char *at = sequence;
    std::memcpy(at, save_title, save_size);
    at += save_size;
    std::memcpy(at, opening, sizeof opening - 1);
    at += sizeof opening - 1;
    std::memcpy(at, title, length);
    at[length] = '\a';
    return sequence;
}

} // namespace

int SetConsoleTitleA(const char *title)
{
    // While the terminal still owes the rest of a title, no other goes.
    if (title == nullptr || state.unsent != nullptr)
        return 0;
    const std::ptrdiff_t printable = printable_length(title);
    if (printable < 0 || !keeps_a_title_stack(environ))
        return 0;
    const auto length = static_cast<std::size_t>(printable);
    const std::size_t size = save_size + sizeof opening - 1 + length + 1;
    char *const sequence = make_sequence(title, length, size);
    if (sequence == nullptr)
        return 0;
    sigset_t before;
    hold_signals(&before);
    state.held_by_caller = &before;
    const bool set = retitle(sequence, size);
    state.held_by_caller = nullptr;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // A rest left for the end stays where the end can send it from.
    if (size > short_sequence) {
        if (state.unsent == nullptr)
            std::free(sequence);
        else
            state.kept = sequence;
    }
    return set ? 1 : 0;
}
