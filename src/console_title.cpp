// The terminal's title, set the way xterm and its descendants understand it.
// It goes to the controlling terminal, never to standard output, so a
// redirected stdout holds only the program's own lines. The file follows
// docs/title.md's "How it is sent and put back".
#include "console_title.h"
#include "title_rule.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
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
constexpr std::size_t restore_size = sizeof restore_title - 1;

// How long the terminal is given, at the end, to take the rest of a sequence
// it has begun and then the restore, both together; and how long a caller's
// own handler for an ending signal waits for a title begun.
constexpr int seconds_to_finish = 1;
// How often a wait for a title begun looks for a caller's ending signal.
constexpr int ms_between_looks = 50;

// All the layer keeps. It changes only with every signal held, so a handler
// never finds it half changed.
struct State {
    // The process that sent the save, the only one that puts the title back
    // (a child forked from it inherits the terminal and the handlers, and
    // would send a second restore for the one save); 0 until a save has gone
    // out.
    pid_t saver = 0;
    // The terminal, open from the save until the end; -1 before, and once
    // the restore is written or the terminal has gone.
    int fd = -1;
    // What fstat said of it when opened: a number the caller has closed and
    // reused is known for what it is, and left alone.
    struct stat opened = {};
    // The rest of a sequence the terminal has taken part of, which must reach
    // it before anything else does.
    const char *unsent = nullptr;
    std::size_t unsent_size = 0;
    // The caller's mask, during a call: what it holds stays held.
    const sigset_t *held_by_caller = nullptr;
    // Decided once, where the handlers are installed: the layer's handler as
    // each ending signal gets it, the ending signals left to the caller (it
    // ignores or handles them, or the system lets none catch them), and
    // among them those it handles itself, by number. Only those are
    // recorded, as nearly every signal is at its default: a signal set built
    // signal by signal costs more than the rest of the start together.
    bool caught = false;
    struct sigaction put_back = {};
    std::bitset<NSIG> left_to_caller;
    std::bitset<NSIG> callers;
    // Made from those at the first wait for a terminal behind: every signal
    // but the ending ones whose handler is the layer's.
    bool waited = false;
    sigset_t held_while_waiting = {};
    // The save and a title of up to 244 bytes, as titles are short (aligned,
    // as the copies into it then cost some 180 instructions fewer); a longer
    // sequence whose rest is left for the end is kept on the heap until
    // then.
    alignas(64) char short_sequence[256] = {};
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

// A signal the layer found not at its default: the caller's action goes back.
[[gnu::cold, gnu::noinline]] void leave_to_caller(int signal_number, const struct sigaction &left)
{
    state.left_to_caller[static_cast<std::size_t>(signal_number)] = true;
    if (left.sa_handler == SIG_ERR) // not one to catch here (valgrind keeps SIGRTMAX)
        return;
    sigaction(signal_number, &left, nullptr);
    if (left.sa_handler != SIG_IGN)
        state.callers[static_cast<std::size_t>(signal_number)] = true;
}

// Signals that the caller left at their default end the process; catch them
// before the save goes out, so that whatever ends the run once the terminal
// has begun to take it puts the old title back, as the exit does
// (put_back_title). Once it is back, the handler does what the default would
// have done, so nothing needs undoing at exit. One call installs the
// handler and reads what was there; a signal the caller ignores or handles
// itself gets that back in a second call, and as every signal is held
// meanwhile, none can reach the handler between the two.
void catch_the_ending()
{
    if (state.caught)
        return;
    state.caught = true;
    state.put_back.sa_handler = put_back_title_and_end;
    sigfillset(&state.put_back.sa_mask);
    state.put_back.sa_flags = static_cast<int>(SA_RESETHAND); // 0x80000000 on Linux
    for_each_ending_signal([](int signal_number) {
        struct sigaction left;
        left.sa_handler = SIG_ERR; // as a call that fails leaves it
        sigaction(signal_number, &state.put_back, &left);
        if (__builtin_expect(left.sa_handler != SIG_DFL, 0)) // nearly all are
            leave_to_caller(signal_number, left);
    });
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

// Whether fd is still the terminal the layer opened. Async-signal-safe.
bool is_the_terminal(int fd)
{
    struct stat now;
    return fstat(fd, &now) == 0 && now.st_dev == state.opened.st_dev &&
           now.st_ino == state.opened.st_ino && now.st_rdev == state.opened.st_rdev;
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
    if (fd >= 0 && fstat(fd, &state.opened) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Only the job in the foreground retitles the terminal: a background one
// would do it under whatever runs in front, or be stopped for trying.
bool in_foreground(int fd)
{
    return tcgetpgrp(fd) == getpgrp();
}

// Writes what the terminal takes at once of the unsent sequence: it is open
// without blocking, so nearly always the whole of it. False once the
// terminal has gone. Async-signal-safe.
bool write_what_fits(int fd)
{
    while (state.unsent_size > 0) {
        const ssize_t written = write(fd, state.unsent, state.unsent_size);
        if (written > 0) {
            state.unsent += written;
            state.unsent_size -= static_cast<std::size_t>(written);
        } else if (written == 0 || errno == EAGAIN) {
            return true; // full
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// The monotonic clock, in milliseconds. Async-signal-safe.
long long now_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Whether an ending signal that the caller handles itself, and does not
// hold, is waiting.
bool callers_signal_waits()
{
    sigset_t pending;
    if (state.callers.none() || sigpending(&pending) != 0)
        return false;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (sigismember(&pending, signal_number) == 1 &&
            state.callers[static_cast<std::size_t>(signal_number)] &&
            sigismember(state.held_by_caller, signal_number) == 0)
            return true;
    return false;
}

// Waits for the terminal to take more of a title begun, for as long as it
// takes, letting in the ending signals whose handler is the layer's (but
// those the caller holds): the handler sends the rest and the restore and
// ends the process, so none comes back here. An ending signal that the
// caller handles itself waits no longer than the layer's own ending would
// give the terminal: a second from the last look that found none. Returns
// false when that second has run out; due_ms holds it once it is set.
bool wait_for_room_however_long(int fd, long long &due_ms)
{
    if (!state.waited) {
        state.waited = true;
        sigfillset(&state.held_while_waiting);
        for_each_ending_signal([](int signal_number) {
            if (!state.left_to_caller[static_cast<std::size_t>(signal_number)])
                sigdelset(&state.held_while_waiting, signal_number);
        });
    }
    sigset_t let_in;
    sigorset(&let_in, &state.held_while_waiting, state.held_by_caller);
    sigset_t held;
    pthread_sigmask(SIG_SETMASK, &let_in, &held);
    bool room = false;
    for (;;) {
        const long long now = now_ms();
        if (due_ms == 0 && callers_signal_waits())
            due_ms = now + 1000 * seconds_to_finish; // from the look before
        const long long wait_ms = due_ms == 0 ? ms_between_looks : due_ms - now;
        if (wait_ms <= 0)
            break;
        pollfd wanted = {fd, POLLOUT, 0};
        if (poll(&wanted, 1, static_cast<int>(std::min<long long>(wait_ms, ms_between_looks))) >
            0) {
            room = true;
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &held, nullptr);
    return room;
}

// The start, with every signal held: the save, where that is still to do,
// and the title, sequence holding both. The terminal is opened and the
// ending caught before the save goes; a process forked from the one that
// saved sends nothing. A sequence the terminal takes nothing of is not sent,
// rather than holding the program (a terminal paused with Ctrl-S); once
// begun, the rest is waited for however long the terminal takes, wherever
// the program's lines go, or whatever is written to the terminal next would
// land inside it: this process's lines, or those that a pipe's other end
// copies there. When a caller's ending signal has waited its second, the
// rest is left for the end. Returns whether the title went whole.
bool start(const char *sequence, std::size_t size)
{
    const bool saving = state.saver == 0;
    int fd = state.fd;
    if (saving) {
        fd = open_terminal();
        if (fd < 0)
            return false;
        if (!in_foreground(fd)) {
            close(fd);
            return false;
        }
        catch_the_ending();
        state.saver = getpid();
        state.fd = fd;
    } else if (fd < 0 || getpid() != state.saver) {
        return false;
    } else if (!is_the_terminal(fd)) {
        state.fd = -1; // the caller has closed it: the number is no longer ours
        return false;
    } else if (!in_foreground(fd)) {
        return false;
    } else {
        sequence += save_size;
        size -= save_size;
    }
    state.unsent = sequence;
    state.unsent_size = size;
    bool there = write_what_fits(fd);
    if (there && state.unsent_size == size) {
        // One that took nothing of the save has nothing to put back, and a
        // later call tries again.
        state.unsent_size = 0;
        if (saving) {
            close(fd);
            state.fd = -1;
            state.saver = 0;
        }
        return false;
    }
    long long due_ms = 0;
    while (there && state.unsent_size > 0) {
        if (!wait_for_room_however_long(fd, due_ms))
            return false;
        there = write_what_fits(fd);
    }
    if (!there) { // a terminal that has gone is written no more
        close(fd);
        state.fd = -1;
    }
    return there;
}

// Writes the unsent sequence by the deadline, set at the first wait.
// Async-signal-safe.
bool send_by(int fd, long long &deadline_ms)
{
    for (;;) {
        if (!write_what_fits(fd))
            return false;
        if (state.unsent_size == 0)
            return true;
        if (deadline_ms == 0)
            deadline_ms = now_ms() + 1000 * seconds_to_finish;
        int ready = 0;
        while (ready == 0 || (ready < 0 && errno == EINTR)) {
            const long long ms_left = deadline_ms - now_ms();
            if (ms_left <= 0)
                return false;
            pollfd room = {fd, POLLOUT, 0};
            ready = poll(&room, 1, static_cast<int>(ms_left));
        }
        if (ready < 0)
            return false; // room, or an error that the next write reports, goes on
    }
}

// The end, by exit or by a signal, with every signal held: in the process
// that saved the title, and on the terminal it opened, the rest of a
// sequence begun, then the restore, in that order and within one second.
// The process ends next, and the system closes the terminal.
// Async-signal-safe.
void end()
{
    const int fd = state.fd;
    if (fd < 0 || getpid() != state.saver)
        return;
    state.fd = -1;
    if (!is_the_terminal(fd))
        return;
    long long deadline_ms = 0;
    if (state.unsent_size == 0 || send_by(fd, deadline_ms)) {
        state.unsent = restore_title;
        state.unsent_size = restore_size;
        send_by(fd, deadline_ms);
    }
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

// The end at exit. The C library runs the layer's destructor after the
// program's exit handlers and the destructors of its static objects, so
// whatever the program still does as it ends, it does under its title, and
// the old title comes back last. (An exit hook installed by the first call
// would run before every handler installed ahead of that call.)
[[gnu::destructor]] void put_back_title()
{
    if (state.fd < 0)
        return; // every process runs it; one with no title has nothing to do
    sigset_t before;
    hold_signals(&before);
    end();
    std::free(state.kept);
    state.kept = nullptr;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Whether text begins with lower, letter by letter in either case: ASCII
// alone, as a codeset's name is. (strncasecmp would have the C library
// choose among its versions of it at every start-up, title or not.)
bool spelled_in_any_case(const char *text, const char *lower)
{
    for (; *lower != '\0'; ++text, ++lower)
        if ((*text >= 'A' && *text <= 'Z' ? *text | 0x20 : *text) != *lower)
            return false;
    return true;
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
    return (length == 5 && spelled_in_any_case(codeset, "utf-8")) ||
           (length == 4 && spelled_in_any_case(codeset, "utf8"));
}

// Whether all eight bytes of word are printable ASCII, 0x20 to 0x7e. Taking
// 0x20 from each byte sets the top bit of one below 0x20, adding 1 sets that
// of 0x7f, and one past ASCII has it set already. Only a byte that is not
// printable borrows from or carries into the byte above it, so the lowest
// such byte always shows.
bool all_printable(std::uint64_t word)
{
    constexpr std::uint64_t each_byte = 0x0101010101010101;
    return (((word - 0x20 * each_byte) | (word + each_byte) | word) & (0x80 * each_byte)) == 0;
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
    // Eight bytes at a time over what is printable ASCII, as most titles
    // are throughout, the last eight as a word of their own.
    const std::size_t length = std::strlen(title);
    std::uint64_t word;
    std::size_t at = 0;
    for (; at + sizeof word <= length; at += sizeof word) {
        std::memcpy(&word, title + at, sizeof word);
        if (!all_printable(word))
            break;
    }
    if (at + sizeof word > length && length >= sizeof word) {
        std::memcpy(&word, title + length - sizeof word, sizeof word);
        if (all_printable(word))
            return static_cast<std::ptrdiff_t>(length);
    }
    // Then byte by byte from the first word that is not.
    const auto *byte = reinterpret_cast<const unsigned char *>(title + at);
    bool in_utf8 = false; // the locale, once read, says UTF-8
    for (;;) {
        while (*byte - 0x20U < 0x7fU - 0x20U)
            ++byte;
        const unsigned char lead = *byte++;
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
    char *sequence = size <= sizeof state.short_sequence ? state.short_sequence
                                                         : static_cast<char *>(std::malloc(size));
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
    if (title == nullptr || state.unsent_size != 0)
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
    const bool set = start(sequence, size);
    state.held_by_caller = nullptr;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // A rest left for the end stays where the end can send it from.
    if (sequence != state.short_sequence) {
        if (state.unsent_size == 0)
            std::free(sequence);
        else
            state.kept = sequence;
    }
    return set ? 1 : 0;
}
