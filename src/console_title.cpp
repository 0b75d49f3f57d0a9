// The terminal's title, set the way xterm and its descendants understand it.
// It goes to the controlling terminal, never to standard output, so a
// redirected stdout holds only the program's own lines.
#include "console_title.h"
#include "title_rule.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

const char save_title[] = "\033[22;0t";
const char restore_title[] = "\033[23;0t";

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
// only at the first byte past ASCII.
bool printable(const char *title)
{
    const auto *byte = reinterpret_cast<const unsigned char *>(title);
    bool in_utf8 = false; // the locale, once read, says UTF-8
    while (*byte != 0) {
        const unsigned char lead = *byte++;
        if (lead >= 0x20 && lead < 0x7f)
            continue; // printable ASCII, as most titles are throughout
        if (lead < 0x80)
            return false; // C0 or DEL
        if (!in_utf8) {
            if (!the_locale_is_utf8())
                return false;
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

// The terminal, open from the save until the restore is written: the
// restore is written once, by whichever of exit and a signal comes first.
// Before the save it is not_opened; once the restore is written, or the
// terminal has gone, let_go: nothing more is written to it.
constexpr int not_opened = -1;
constexpr int let_go = -2;
volatile std::sig_atomic_t terminal = not_opened;

// The process that sent the save, the only one that puts the title back: a
// child forked from it inherits the terminal, the handlers and the exit
// hook, and would send a second restore for the one save.
volatile std::sig_atomic_t saver = 0;

// The rest of a sequence the terminal has taken part of, which must reach it
// before anything else does, or nullptr.
const char *volatile unsent = nullptr;
volatile std::size_t unsent_size = 0;

// The caller's mask, while the layer runs: what it held stays held.
const sigset_t *held_by_caller = nullptr;

// How long the terminal is given, at the end, to take the rest of a sequence
// it has begun and then the restore, both together.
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

extern "C" void put_back_title_and_end(int signal_number);

// Waits for as long as the terminal takes, letting in the signals that end
// the run, but those the caller held: their handler sends the rest of the
// sequence, then the restore, and ends the process, so none comes back here.
void wait_for_room_however_long(int fd)
{
    sigset_t let_in;
    sigfillset(&let_in);
    for_each_ending_signal([&let_in](int signal_number) {
        struct sigaction now;
        if (sigaction(signal_number, nullptr, &now) == 0 &&
            now.sa_handler == put_back_title_and_end &&
            sigismember(held_by_caller, signal_number) == 0)
            sigdelset(&let_in, signal_number);
    });
    sigset_t held;
    pthread_sigmask(SIG_SETMASK, &let_in, &held);
    pollfd room = {fd, POLLOUT, 0};
    poll(&room, 1, -1);
    pthread_sigmask(SIG_SETMASK, &held, nullptr);
}

// all: the terminal took the whole sequence. none: it took nothing of one
// it had not begun, at the start; or, at the end, nothing in time. part: at
// the end, it took some, then nothing more in time. gone: the terminal can
// take nothing more.
enum class Sent { all, none, part, gone };

enum class When { starting, ending };

// Sends a sequence, or the rest of one (begun). The terminal is open without
// blocking, so a write takes what fits at once: nearly always the whole
// sequence. Starting, a sequence the terminal takes nothing of is not sent,
// rather than holding the program (a terminal paused with Ctrl-S); once
// begun, the rest is waited for as long as the terminal takes, wherever the
// program's lines go, or whatever is written to the terminal next would land
// inside it: this process's lines, or those that a pipe's other end copies
// there. Ending, the terminal is given up to seconds_to_finish, begun or
// not, on a deadline set at the first wait and shared by the calls given the
// same one. Async-signal-safe.
Sent send(int fd, const char *text, std::size_t size, When when, bool begun, timespec &deadline)
{
    for (;;) {
        const ssize_t written = write(fd, text, size);
        if (written > 0) {
            text += written;
            size -= static_cast<std::size_t>(written);
            unsent = size == 0 ? nullptr : text;
            unsent_size = size;
            if (size == 0)
                return Sent::all;
            begun = true;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno != EAGAIN)
            return Sent::gone;
        // The terminal is full.
        if (when == When::starting) {
            if (!begun)
                return Sent::none;
            wait_for_room_however_long(fd);
            continue;
        }
        if (deadline.tv_sec == 0 && deadline.tv_nsec == 0) {
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            deadline.tv_sec += seconds_to_finish;
        }
        if (!wait_for_room(fd, deadline))
            return begun ? Sent::part : Sent::none;
    }
}

Sent send_starting(int fd, const char *text, std::size_t size)
{
    timespec deadline{};
    return send(fd, text, size, When::starting, false, deadline);
}

// At the end: the rest of a sequence that a signal came in the middle of,
// then the restore, in that order and within one bound. A terminal that has
// not taken them by then keeps the program's title. Async-signal-safe.
void send_the_rest_and_the_restore(int fd)
{
    timespec deadline{};
    const char *rest = unsent;
    if (rest == nullptr || send(fd, rest, unsent_size, When::ending, true, deadline) == Sent::all)
        send(fd, restore_title, sizeof restore_title - 1, When::ending, false, deadline);
}

// Runs with every other signal held back, so nothing can come between
// writing the restore and marking it written. The signal's action is back to
// its default (SA_RESETHAND), so raising it again ends the process as soon
// as this returns: a forked child, which sends nothing, dies by it too.
// Async-signal-safe.
extern "C" void put_back_title_and_end(int signal_number)
{
    const int fd = terminal;
    if (fd >= 0 && getpid() == saver) {
        send_the_rest_and_the_restore(fd);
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

void put_back_title()
{
    sigset_t before;
    hold_signals(&before);
    const int fd = terminal;
    if (fd >= 0 && getpid() == saver) {
        send_the_rest_and_the_restore(fd);
        close(fd);
        terminal = let_go;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Signals that the parent left at their default end the process; catch them,
// and the exit, before the save goes out, so that whatever ends the run once
// the terminal has begun to take it puts the old title back. Once it is
// back, the handler does what the default would have done, so nothing needs
// undoing at exit.
void catch_the_ending()
{
    static bool caught = false;
    if (caught)
        return;
    caught = true;
    struct sigaction put_back = {};
    put_back.sa_handler = put_back_title_and_end;
    sigfillset(&put_back.sa_mask);
    put_back.sa_flags = static_cast<int>(SA_RESETHAND); // 0x80000000 on Linux
    for_each_ending_signal([&put_back](int signal_number) {
        catch_if_left_at_default(signal_number, put_back);
    });
    std::atexit(put_back_title);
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

// What a sequence that did not go out whole leaves: a terminal that has gone
// is written no more.
bool went_out(int fd, Sent sent)
{
    if (sent == Sent::gone) {
        close(fd);
        terminal = let_go;
    }
    return sent == Sent::all;
}

// Saves the current title, so that it comes back however we end, as a
// Windows console's does. Returns false when the save has not gone out
// whole: with nothing to put back when the terminal took none of it.
bool save_the_old_title(int fd)
{
    catch_the_ending();
    saver = getpid();
    terminal = fd;
    const Sent sent = send_starting(fd, save_title, sizeof save_title - 1);
    if (sent == Sent::none) {
        terminal = not_opened;
        close(fd);
    }
    return went_out(fd, sent);
}

// The title's sequence goes in one piece, so that one write can send it
// whole. It stays where a signal's handler can still send its rest from: in
// a buffer of its own, as titles are short, or on the heap for a long one.
bool send_title(int fd, const char *title)
{
    static const char opening[] = "\033]0;";
    static char short_one[256];
    static std::string *long_one = nullptr;
    const std::size_t length = std::strlen(title);
    const std::size_t size = sizeof opening - 1 + length + 1;
    char *sequence = short_one;
    if (size > sizeof short_one) {
        if (long_one == nullptr)
            long_one = new std::string;
        long_one->resize(size);
        sequence = &(*long_one)[0];
    }
    std::memcpy(sequence, opening, sizeof opening - 1);
    std::memcpy(sequence + sizeof opening - 1, title, length);
    sequence[size - 1] = '\a';
    return went_out(fd, send_starting(fd, sequence, size));
}

// Saves the old title if that is still to do, then sends the new one. A
// process forked from the one that saved it has no save of its own to put
// back, and sends none.
bool retitle(const char *title)
{
    if (terminal == not_opened) {
        const int fd = open_terminal();
        if (fd < 0)
            return false;
        if (!in_foreground(fd)) {
            close(fd);
            return false;
        }
        if (!save_the_old_title(fd))
            return false;
    } else if (terminal < 0 || getpid() != saver || !in_foreground(terminal)) {
        return false;
    }
    return send_title(terminal, title);
}

} // namespace

int SetConsoleTitleA(const char *title)
{
    if (title == nullptr || !printable(title) || !keeps_a_title_stack(environ))
        return 0;
    sigset_t before;
    hold_signals(&before);
    held_by_caller = &before;
    const bool set = retitle(title);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return set ? 1 : 0;
}
