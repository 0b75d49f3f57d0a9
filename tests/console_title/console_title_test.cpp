// The POSIX console title, seen from the terminal it is sent to.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "child.h"
#include "console_title.h"
#include "program_lines.h"
#include "tables.h"

namespace {

struct Seen {
    int status = -1; // what the child's body returned, or -100 - the signal that ended it
    std::string screen;
    std::string out; // what the child's stdout got, where it went to a pipe or a file
    long long signal_to_end_ms = -1; // from sending the signal to the terminal's last user going
};

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// Where the child's standard output goes.
enum class Out {
    terminal,    // the terminal, as in a shell
    pipe,        // a pipe that the test reads
    file,        // a file, read once the child has gone
    through_cat, // a pipe that cat copies to the terminal, as `| cat` would; the child waits
                 // for cat before it exits, so that cat's copy comes before the exit's restore
};

// The terminal a child runs in, and how the test's end of it behaves.
struct Setting {
    const char *term = "xterm-256color"; // nullptr: no TERM at all
    // The variables the terminal sets in its shell, NAME=value: xterm's.
    std::vector<const char *> set = {"XTERM_VERSION=XTerm(379)"};
    bool tostop = false; // the terminal stops a background job that writes to it
    Out out = Out::terminal;
    // Once the screen holds stall_at, resume_ms later (never, for -1),
    // the terminal's output is resumed, should the child have paused it, as
    // Ctrl-Q does. With stops_reading, the test reads none of it meanwhile, so
    // that what the child writes fills the terminal's queue. Counted from
    // stdout's first bytes on the test's pipe instead, with after_output. A
    // signal may be sent to the child, or to its whole group, signal_ms after
    // that same moment; or SIGINT typed, as Ctrl-C, on a terminal that then
    // sends it to the foreground job.
    std::string stall_at;
    int resume_ms = -1;
    bool stops_reading = false;
    bool after_output = false;
    int signal = 0;
    int signal_ms = 0;
    bool signal_to_the_group = false;
    bool ctrl_c = false;
};

const std::string lines = program_output();

// In the child: standard output to a pipe that cat copies to the terminal.
// Returns cat's number.
pid_t out_through_cat()
{
    int pipe_to_cat[2];
    if (pipe(pipe_to_cat) < 0)
        return -1;
    const pid_t cat = fork();
    if (cat == 0) {
        dup2(pipe_to_cat[0], STDIN_FILENO);
        close(pipe_to_cat[0]);
        close(pipe_to_cat[1]);
        execlp("cat", "cat", static_cast<char *>(nullptr));
        _exit(127);
    }
    dup2(pipe_to_cat[1], STDOUT_FILENO);
    close(pipe_to_cat[0]);
    close(pipe_to_cat[1]);
    return cat;
}

// Runs body in a child whose controlling terminal is a fresh pseudo-terminal
// set as the setting says, from an environment of that terminal's alone,
// lets it exit normally (so exit handlers run) and returns what the terminal
// got. A child still there after a few seconds is killed, and the test fails.
Seen in_terminal(const std::function<int()> &body, const Setting &setting = {})
{
    Child child;
    child.body = body;
    if (setting.out == Out::through_cat)
        child.body = [&body] {
            const pid_t cat = out_through_cat();
            const int status = body();
            std::fflush(stdout);
            close(STDOUT_FILENO);
            waitpid(cat, nullptr, 0);
            return status;
        };
    child.environment = environment_of(setting.term, setting.set);
    child.pty = true;
    child.tostop = setting.tostop;
    child.out = setting.out == Out::pipe   ? Output::pipe
                : setting.out == Out::file ? Output::file
                                           : Output::terminal;
    child.from = setting.after_output       ? From::output
                 : setting.stall_at.empty() ? From::start
                                            : From::mark;
    child.mark = setting.stall_at;
    if (setting.stops_reading)
        child.stop_reading_at = setting.stall_at;
    child.resume_ms = setting.resume_ms;
    child.signal = setting.signal;
    child.signal_ms = setting.signal_ms;
    child.signal_to_the_group = setting.signal_to_the_group;
    child.ctrl_c = setting.ctrl_c;
    const Ended ended = run(child);
    Seen seen;
    seen.status = ended.signal != 0 ? -100 - ended.signal : ended.status;
    seen.screen = ended.screen;
    seen.out = ended.out;
    seen.signal_to_end_ms = ended.signal_to_end_ms;
    return seen;
}

const std::string saved = "\033[22;0t";
const std::string restored = "\033[23;0t";
const std::string titled = "\033]0;www.example.io\a";

struct Caption {
    const char *name;
    std::string title;
};

void PrintTo(const Caption &caption, std::ostream *os)
{
    *os << caption.name;
}

// Titles past ASCII are tried in a UTF-8 locale, the only one that lets
// them through (the harness gives its children LC_ALL=C).
void in_a_utf8_locale()
{
    setenv("LC_ALL", "C.UTF-8", 1);
}

class Refused : public testing::TestWithParam<Caption> {};

TEST_P(Refused, LeavesTheTerminalAlone)
{
    const std::string title = GetParam().title;
    const Seen seen = in_terminal([&] {
        in_a_utf8_locale();
        return SetConsoleTitleA(title.c_str());
    });
    EXPECT_EQ(seen.status, 0);
    EXPECT_EQ(seen.screen, "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ControlCharacter, Refused, testing::Values(
    Caption{"Bell",               "ends\aearly"},
    Caption{"Escape",             "x\033[2J"},
    Caption{"Newline",            "two\nlines"},
    Caption{"Tab",                "a\tb"},
    Caption{"Leading",            "\001title"},
    Caption{"C0Last",             "unit\x1f" "separator"},
    Caption{"Delete",             "del\x7f"},
    // An 8-bit terminal's string terminator and CSI, and the ends of the C1
    // range, as raw bytes and as UTF-8 reads them.
    Caption{"C1StringTerminator", "ends\x9c" "early"},
    Caption{"C1ControlSequence",  "x\x9b" "2J"},
    Caption{"C1First",            "pad\x80"},
    Caption{"C1Last",             "app\x9f"},
    Caption{"EncodedC1First",     "pad\xc2\x80"},
    Caption{"EncodedNextLine",    "two\xc2\x85lines"},
    Caption{"EncodedC1Last",      "app\xc2\x9f"}),
    name_of<Caption>);

INSTANTIATE_TEST_SUITE_P(MalformedUtf8, Refused, testing::Values(
    Caption{"Latin1Byte",         "caf\xe9"},
    Caption{"LoneNoBreakSpace",   "a\xa0" "b"},
    Caption{"CutShort",           "euro\xe2\x82"},
    // Cut short where what came so far decodes above the C1 range, so that
    // only the missing bytes can refuse it.
    Caption{"CutShortTwoOfThree", "x\xe4\xb8"},
    Caption{"CutShortTwoOfFour",  "x\xf4\x8f"},
    Caption{"CutShortThreeOfFour", "x\xf4\x8f\xbf"},
    Caption{"LeadThenAscii",      "\xc3" "A"},
    Caption{"OverlongSlash",      "\xc0\xaf"},
    // A no-break space, and U+FFFF, each in more bytes than it takes.
    Caption{"OverlongThreeBytes", "\xe0\x82\xa0"},
    Caption{"OverlongFourBytes",  "\xf0\x8f\xbf\xbf"},
    Caption{"Surrogate",          "\xed\xa0\x80"},
    Caption{"PastTheLastCode",    "\xf4\x90\x80\x80"},
    Caption{"NoSuchLead",         "\xff"}),
    name_of<Caption>);
// clang-format on

class Accepted : public testing::TestWithParam<Caption> {};

TEST_P(Accepted, SetsItAndPutsTheOldOneBackAtExit)
{
    const std::string title = GetParam().title;
    const Seen seen = in_terminal([&] {
        in_a_utf8_locale();
        return SetConsoleTitleA(title.c_str());
    });
    EXPECT_EQ(seen.status, 1);
    EXPECT_EQ(seen.screen, saved + "\033]0;" + title + "\a" + restored);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Printable, Accepted, testing::Values(
    Caption{"WebSite",      "www.example.io"},
    Caption{"Empty",        ""},
    Caption{"Spaces",       "  a  b  "},
    Caption{"Cyrillic",     "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
    Caption{"Euro",         "\xe2\x82\xac" "uro"},
    Caption{"UWithCircumflex", "\xc3\x9b"},
    // The first character past the C1 range.
    Caption{"NoBreakSpace", "a\xc2\xa0" "b"},
    Caption{"Emoji",        "\xf0\x9f\x98\x80"},
    Caption{"LastCode",     "\xf4\x8f\xbf\xbf"},
    // The longest title whose save and sequence fit the layer's own
    // buffer, and one byte more, which it builds on the heap.
    Caption{"Long",         std::string(244, 'l')},
    Caption{"LongerStill",  std::string(245, 'l')}),
    name_of<Caption>);
// clang-format on

// A title past ASCII goes only where the locale's character set is UTF-8,
// as setlocale(LC_CTYPE, "") would find it: LC_ALL, then LC_CTYPE, then
// LANG, an empty one counting as unset. Anywhere else a terminal may read
// the second byte of e with caron, C4 9B in UTF-8, as a C1 CSI. An ASCII
// title goes in every locale.
struct Locale {
    const char *name;
    const char *lc_all; // nullptr: unset
    const char *lc_ctype;
    const char *lang;
    bool takes_utf8;
};

void PrintTo(const Locale &locale, std::ostream *os)
{
    *os << locale.name;
}

class InLocale : public testing::TestWithParam<Locale> {};

TEST_P(InLocale, TakesATitlePastAsciiOnlyInUtf8)
{
    const Locale locale = GetParam();
    const std::string past_ascii = "\xc4\x9b"; // e with caron, U+011B
    const Seen seen = in_terminal([&] {
        const std::pair<const char *, const char *> variables[] = {
            {"LC_ALL", locale.lc_all}, {"LC_CTYPE", locale.lc_ctype}, {"LANG", locale.lang}};
        for (const auto &[name, value] : variables) {
            if (value == nullptr)
                unsetenv(name);
            else
                setenv(name, value, 1);
        }
        return SetConsoleTitleA("ascii") * 10 + SetConsoleTitleA(past_ascii.c_str());
    });
    const std::string ascii = saved + "\033]0;ascii\a";
    if (locale.takes_utf8) {
        EXPECT_EQ(seen.status, 11);
        EXPECT_EQ(seen.screen, ascii + "\033]0;" + past_ascii + "\a" + restored);
    } else {
        EXPECT_EQ(seen.status, 10);
        EXPECT_EQ(seen.screen, ascii + restored);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Locales, InLocale, testing::Values(
    Locale{"CUtf8",                "C.UTF-8",     nullptr,       nullptr,       true},
    Locale{"LangAlone",            nullptr,       nullptr,       "en_US.UTF-8", true},
    Locale{"LcCtypeAlone",         nullptr,       "en_US.UTF-8", nullptr,       true},
    Locale{"LowerCaseNoHyphen",    nullptr,       nullptr,       "en_US.utf8",  true},
    Locale{"MixedCase",            nullptr,       nullptr,       "en_US.Utf-8", true},
    Locale{"UpperCaseNoHyphen",    nullptr,       nullptr,       "C.UTF8",      true},
    Locale{"Modifier",             nullptr,       nullptr,       "de_DE.UTF-8@euro", true},
    // The first set counts, whatever the others say.
    Locale{"LcAllOverLcCtype",     "C",           "en_US.UTF-8", "en_US.UTF-8", false},
    Locale{"LcAllUtf8OverLcCtype", "en_US.UTF-8", "C",           "C",           true},
    Locale{"LcCtypeOverLang",      nullptr,       "POSIX",       "en_US.UTF-8", false},
    Locale{"LcCtypeUtf8OverLang",  nullptr,       "C.UTF-8",     "C",           true},
    // An empty one counts as unset.
    Locale{"EmptyLcAll",           "",            nullptr,       "C.UTF-8",     true},
    Locale{"EmptyLcAllAndLcCtype", "",            "",            "C.UTF-8",     true},
    Locale{"EmptyLcAllThenC",      "",            "C",           "C.UTF-8",     false},
    Locale{"AllEmpty",             "",            "",            "",            false},
    // Not UTF-8: another character set, or none named.
    Locale{"Latin1",               nullptr,       nullptr,       "en_US.ISO-8859-1", false},
    Locale{"Latin9Modifier",       nullptr,       nullptr,       "de_DE.ISO-8859-15@euro", false},
    Locale{"Utf16",                nullptr,       nullptr,       "en_US.UTF-16", false},
    Locale{"NoCodeset",            nullptr,       nullptr,       "en_US",       false},
    Locale{"Utf8AsModifier",       nullptr,       nullptr,       "en_US@UTF-8", false},
    // Case folds letters alone: a control one bit from a hyphen is no hyphen.
    Locale{"OnlyLettersFold",      nullptr,       nullptr,       "en_US.UTF\r8", false},
    Locale{"C",                    "C",           nullptr,       nullptr,       false},
    Locale{"Posix",                nullptr,       nullptr,       "POSIX",       false},
    Locale{"None",                 nullptr,       nullptr,       nullptr,       false}),
    name_of<Locale>);
// clang-format on

// Every byte that is not printable ASCII, the printable ones at the ends of
// each run of 32 (where a wrong constant in the check would show), and a
// character of two bytes that goes and one that does not, at every place in
// titles long enough to fill a first word of eight bytes, a second, and a
// last one that overlaps them, which the layer checks eight bytes at a time.
// A byte alone goes only where it is printable ASCII, as no byte past ASCII
// is UTF-8 on its own. The titles that go are few enough for the
// terminal's queue to hold them all even if the test read none of them: on
// a full queue the layer would rightly send no title at all.
struct Try {
    std::string title;
    bool goes;
};

std::vector<Try> every_byte_at_every_place()
{
    std::vector<Try> tries;
    for (std::size_t length = 1; length <= 17; ++length)
        for (std::size_t at = 0; at < length; ++at)
            for (int byte = 1; byte <= 0xff; ++byte) {
                const bool goes = byte >= 0x20 && byte <= 0x7e;
                if (goes && byte % 32 > 1 && byte % 32 < 30)
                    continue;
                std::string title(length, 'a');
                title[at] = static_cast<char>(byte);
                tries.push_back({title, goes});
            }
    for (std::size_t length = 2; length <= 18; ++length)
        for (std::size_t at = 0; at + 2 <= length; ++at)
            for (const auto &[character, goes] :
                 {std::pair{"\xc3\xa9", true}, {"\xc2\x85", false}}) {
                std::string title(length, 'a');
                title.replace(at, 2, character);
                tries.push_back({title, goes});
            }
    return tries;
}

TEST(ConsoleTitle, ChecksEveryByteWhereverItStands)
{
    const std::vector<Try> tries = every_byte_at_every_place();
    const Seen seen = in_terminal([&] {
        in_a_utf8_locale();
        int wrong = 0;
        for (const Try &one : tries)
            wrong += SetConsoleTitleA(one.title.c_str()) != (one.goes ? 1 : 0);
        return std::min(wrong, 100);
    });
    EXPECT_EQ(seen.status, 0) << "titles taken or refused wrongly";
    std::string screen = saved;
    for (const Try &one : tries)
        if (one.goes)
            screen += "\033]0;" + one.title + "\a";
    screen += restored;
    const auto differ =
        std::mismatch(screen.begin(), screen.end(), seen.screen.begin(), seen.screen.end());
    EXPECT_TRUE(seen.screen == screen)
        << "the screen differs from byte " << differ.first - screen.begin() << " on: "
        << testing::PrintToString(std::string(differ.second, seen.screen.end()).substr(0, 60));
}

TEST(ConsoleTitle, SavesTheOldTitleOnceWhenSetTwice)
{
    const Seen seen = in_terminal([] {
        return SetConsoleTitleA("one") + SetConsoleTitleA("two");
    });
    EXPECT_EQ(seen.status, 2);
    EXPECT_EQ(seen.screen, saved + "\033]0;one\a\033]0;two\a" + restored);
}

// What a caller still does as it ends, it does under its title: its exit
// handlers, those it installed before the first call and after it, and the
// destructors of its static objects all run before the old title comes
// back.
void say(const char *words)
{
    std::fputs(words, stdout);
    std::fflush(stdout);
}

struct Farewell {
    const char *words;
    ~Farewell() { say(words); }
};

TEST(ConsoleTitle, PutsTheOldTitleBackAfterEverythingElseAtExit)
{
    const Seen seen = in_terminal([] {
        std::atexit([] {
            say(" before");
        });
        static const Farewell static_object{" static"};
        const int set = SetConsoleTitleA("www.example.io");
        std::atexit([] {
            say(" after");
        });
        say("running");
        return set;
    });
    EXPECT_EQ(seen.status, 1);
    EXPECT_EQ(seen.screen, saved + titled + "running after static before" + restored);
}

TEST(ConsoleTitle, FailsQuietlyWithoutAControllingTerminal)
{
    Child child;
    // A terminal that takes a title, so that only the missing terminal can say no.
    child.environment = environment_of("xterm-256color", {"XTERM_VERSION=XTerm(379)"});
    child.body = [] {
        return SetConsoleTitleA("www.example.io");
    };
    const Ended ended = run(child);
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.status, 0);
}

// With standard streams closed, the terminal must not be opened on one of
// their numbers, or later writes to that stream would reach it.
struct Closed {
    const char *name;
    std::vector<int> streams;
};

void PrintTo(const Closed &closed, std::ostream *os)
{
    *os << closed.name;
}

class StandardStreams : public testing::TestWithParam<Closed> {};

TEST_P(StandardStreams, StayClosed)
{
    const std::vector<int> streams = GetParam().streams;
    const Seen seen = in_terminal([&] {
        // One more hold on the terminal, so that it is not hung up meanwhile.
        const int keep = fcntl(STDIN_FILENO, F_DUPFD, 10);
        for (const int fd : streams)
            close(fd);
        if (SetConsoleTitleA("www.example.io") != 1)
            return 10;
        int reopened = 0;
        for (const int fd : streams)
            reopened += fcntl(fd, F_GETFD) >= 0;
        return reopened + (keep < 0);
    });
    EXPECT_EQ(seen.status, 0);
    EXPECT_EQ(seen.screen, saved + titled + restored);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Closed, StandardStreams, testing::Values(
    Closed{"Stdin",  {STDIN_FILENO}},
    Closed{"Stderr", {STDERR_FILENO}},
    Closed{"All",    {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}}),
    name_of<Closed>);
// clang-format on

// A job moved to the background once its title is set (Ctrl-Z, then bg)
// still puts the old title back as it ends, and is not stopped for it.
TEST(ConsoleTitle, PutsTheTitleBackFromTheBackground)
{
    Setting tostop;
    tostop.tostop = true;
    const Seen seen = in_terminal(
        [] {
            if (SetConsoleTitleA("www.example.io") != 1)
                return 10;
            // Another job takes the foreground.
            const pid_t other = fork();
            if (other == 0) {
                setpgid(0, 0);
                pause();
                _exit(0);
            }
            setpgid(other, other);
            signal(SIGTTOU, SIG_IGN); // only for handing the terminal over
            const int handed_over = tcsetpgrp(STDIN_FILENO, other);
            signal(SIGTTOU, SIG_DFL);
            kill(other, SIGKILL);
            return handed_over;
        },
        tostop);
    EXPECT_EQ(seen.status, 0);
    EXPECT_EQ(seen.screen, saved + titled + restored);
}

// ---------------------------------------------------------------------------
// The terminal's writes, made to fail, to be cut short or to be interrupted,
// and the layer's clock made to run fast. The test is linked with
// --wrap=write and --wrap=clock_gettime, so every write() and every look at
// the clock of the layer's comes here first; a child sets the one fault.

const std::string two = "\033]0;two\a";
// The start's one write: the save and the first title.
const std::string first = saved + titled;
const std::string whole_run = saved + titled + restored;

struct WriteFault {
    // The first write that starts with in takes only taken bytes of it (0:
    // none, EAGAIN, as a full terminal's does; fails: EIO, as a terminal that
    // has gone), and the next full_after writes then find the terminal full
    // (-1: all of them). With pauses, the terminal then really stops taking
    // output, as Ctrl-S stops it, until the test's end resumes it; with
    // raises, that signal is raised once the write is done.
    const char *in = nullptr;
    std::size_t taken = std::string::npos;
    bool fails = false;
    int full_after = 0;
    bool pauses = false;
    int raises = 0;
    // The first refusals writes that start with refused find the terminal
    // full (-1: every one).
    const char *refused = nullptr;
    int refusals = -1;
    // Each look at the clock finds this many more milliseconds gone.
    int ms_per_look = 0;
};

WriteFault fault;
bool no_memory = false;
int full_for = 0;
long long ms_gone = 0;

bool starts_with(const void *data, std::size_t size, const char *prefix)
{
    const std::size_t length = std::strlen(prefix);
    return size >= length && std::memcmp(data, prefix, length) == 0;
}

// Calls to sigaction(), by signal number. The test is linked with
// --wrap=sigaction too.
int sigaction_calls[NSIG];

} // namespace

extern "C" ssize_t __real_write(int fd, const void *data, std::size_t size);

extern "C" ssize_t __wrap_write(int fd, const void *data, std::size_t size)
{
    if (fault.refused != nullptr && fault.refusals != 0 && starts_with(data, size, fault.refused)) {
        if (fault.refusals > 0)
            --fault.refusals;
        errno = EAGAIN;
        return -1;
    }
    if (full_for != 0) {
        if (full_for > 0)
            --full_for;
        errno = EAGAIN;
        return -1;
    }
    if (fault.in == nullptr || !starts_with(data, size, fault.in))
        return __real_write(fd, data, size);
    fault.in = nullptr;
    full_for = fault.full_after;
    errno = fault.fails ? EIO : EAGAIN;
    if (fault.fails || fault.taken == 0)
        return -1;
    const std::size_t taken = std::min(size, fault.taken);
    const ssize_t written = __real_write(fd, data, taken);
    if (taken != size && fault.pauses)
        tcflow(fd, TCOOFF);
    if (fault.raises != 0)
        raise(fault.raises);
    return written;
}

// With no_memory, the heap has no room: the layer's malloc() returns
// nullptr, and its new throws (the test is linked with --wrap for both,
// and for new[], whose mangled names the build gives).
#define JOINED(a, b) a##b
#define WRAPPED(name) JOINED(__wrap_, name)
#define REAL(name) JOINED(__real_, name)
extern "C" void *__real_malloc(std::size_t size);
extern "C" void *REAL(OPERATOR_NEW)(std::size_t size);
extern "C" void *REAL(OPERATOR_NEW_ARRAY)(std::size_t size);

extern "C" void *__wrap_malloc(std::size_t size)
{
    return no_memory ? nullptr : __real_malloc(size);
}

extern "C" void *WRAPPED(OPERATOR_NEW)(std::size_t size)
{
    if (no_memory)
        throw std::bad_alloc();
    return REAL(OPERATOR_NEW)(size);
}

extern "C" void *WRAPPED(OPERATOR_NEW_ARRAY)(std::size_t size)
{
    if (no_memory)
        throw std::bad_alloc();
    return REAL(OPERATOR_NEW_ARRAY)(size);
}

extern "C" int __real_clock_gettime(clockid_t clock, timespec *now);

extern "C" int __wrap_clock_gettime(clockid_t clock, timespec *now)
{
    const int got = __real_clock_gettime(clock, now);
    ms_gone += fault.ms_per_look;
    const long long ns = now->tv_nsec + ms_gone % 1000 * 1000000;
    now->tv_sec += static_cast<time_t>(ms_gone / 1000 + ns / 1000000000);
    now->tv_nsec = static_cast<long>(ns % 1000000000);
    return got;
}

extern "C" int __real_sigaction(int signal_number, const struct sigaction *action,
                                struct sigaction *old);

extern "C" int __wrap_sigaction(int signal_number, const struct sigaction *action,
                                struct sigaction *old)
{
    if (signal_number > 0 && signal_number < NSIG)
        ++sigaction_calls[signal_number];
    return __real_sigaction(signal_number, action, old);
}

namespace {

// A fault in one of the terminal's writes, in a run that sets two titles
// and may end by a signal. The three sequences (the start's, a later
// title's, the restore) go out whole, the restore once, whatever comes
// between: a write the terminal takes part of, the next one finding it full,
// at every offset, the rest following before anything else, wherever the
// program's lines go; a second signal while the first one's restore is being
// written, in either order, or one while the exit's is; a terminal that takes
// nothing of a sequence, which is then not sent, a later title still going;
// and, at the end, a terminal full for a moment, for good, or from the middle
// of the restore. The restore has up to a second, shared with the rest of a
// title begun; one that the terminal has not taken by then is left.
struct Fault {
    std::string name;
    WriteFault fault;
    int ending_signal; // raised after the two titles; 0: the run ends by exit
    Out out;
    std::string screen;
    int status; // as Seen has it: ten times what the first call returned, plus the second
};

void PrintTo(const Fault &row, std::ostream *os)
{
    *os << row.name;
}

class TerminalWrite : public testing::TestWithParam<Fault> {};

TEST_P(TerminalWrite, SendsEachSequenceWholeAndTheRestoreOnce)
{
    const Fault row = GetParam();
    Setting setting;
    setting.out = row.out;
    const Seen seen = in_terminal(
        [&] {
            fault = row.fault;
            const int first_call = SetConsoleTitleA("www.example.io");
            const int second_call = SetConsoleTitleA("two");
            if (row.ending_signal != 0)
                raise(row.ending_signal);
            return first_call * 10 + second_call;
        },
        setting);
    EXPECT_EQ(seen.screen, row.screen);
    EXPECT_EQ(seen.status, row.status);
}

const std::string both_titles = saved + titled + two + restored;

WriteFault cut(const std::string &sequence, std::size_t at)
{
    WriteFault cut_there;
    cut_there.in = sequence.c_str();
    cut_there.taken = at;
    cut_there.full_after = 1;
    return cut_there;
}

WriteFault raising(const std::string &sequence, int signal_number)
{
    WriteFault raises_there;
    raises_there.in = sequence.c_str();
    raises_there.raises = signal_number;
    return raises_there;
}

WriteFault stopping(const std::string &sequence, std::size_t taken, bool for_good)
{
    WriteFault stops_there;
    stops_there.in = sequence.c_str();
    stops_there.taken = taken;
    stops_there.full_after = for_good ? -1 : 0;
    return stops_there;
}

int by(int signal_number)
{
    return -100 - signal_number;
}

std::vector<Fault> every_fault()
{
    WriteFault cannot_save;
    cannot_save.in = saved.c_str();
    cannot_save.fails = true;
    WriteFault signal_in_the_title = cut(first, saved.size() + 9);
    signal_in_the_title.raises = SIGTERM;
    // A terminal that takes the rest of the title late in the end's second,
    // then the restore only after two refusals: the restore has what is left
    // of that second, not one of its own.
    WriteFault late_rest = signal_in_the_title;
    late_rest.full_after = 2;
    late_rest.refused = restored.c_str();
    late_rest.refusals = 2;
    late_rest.ms_per_look = 400;
    std::vector<Fault> rows = {
        {"OldTitleCannotBeSaved", cannot_save, 0, Out::terminal, "", 0},
        // A held signal is delivered once the sequence is done, with the
        // action it then has: the handler, which puts the title back if that
        // is still to do, or the default, which ends the run, losing nothing.
        // Of two pending signals the lower-numbered comes first.
        {"SignalInTheSignalsRestore", raising(restored, SIGTERM), SIGINT, Out::terminal,
         both_titles, by(SIGINT)},
        {"LowerSignalInTheSignalsRestore", raising(restored, SIGINT), SIGTERM, Out::terminal,
         both_titles, by(SIGINT)},
        {"SignalInTheExitsRestore", raising(restored, SIGTERM), 0, Out::terminal, both_titles,
         by(SIGTERM)},
        {"SameSignalAgain", raising(restored, SIGHUP), SIGHUP, Out::terminal, both_titles,
         by(SIGHUP)},
        // Before the handlers are there: the signal waits for them, and for
        // the title.
        {"SignalRightAfterTheSave", raising(first, SIGTERM), 0, Out::terminal,
         saved + titled + restored, by(SIGTERM)},
        {"SignalInTheMiddleOfTheTitle", signal_in_the_title, 0, Out::terminal,
         saved + titled + restored, by(SIGTERM)},
        {"RestoreHasWhatIsLeftOfTheSecond", late_rest, 0, Out::terminal, saved + titled,
         by(SIGTERM)},
        // Of a sequence the terminal takes nothing of, nothing is sent.
        {"SavePaused", stopping(first, 0, false), 0, Out::pipe, saved + two + restored, 1},
        {"TitlePaused", stopping(two, 0, false), 0, Out::pipe, saved + titled + restored, 10},
    };
    for (const int ending_signal : {0, SIGTERM}) {
        const char *const ending = ending_signal == 0 ? "" : "BySignal";
        const int status = ending_signal == 0 ? 11 : by(ending_signal);
        const std::string titles = saved + titled + two;
        rows.push_back({std::string("RestoreFullAMoment") + ending, stopping(restored, 0, false),
                        ending_signal, Out::pipe, both_titles, status});
        rows.push_back({std::string("RestoreRefused") + ending, stopping(restored, 0, true),
                        ending_signal, Out::pipe, titles, status});
        rows.push_back({std::string("RestoreStuck") + ending, stopping(restored, 3, true),
                        ending_signal, Out::pipe, titles + restored.substr(0, 3), status});
    }
    const std::tuple<const char *, const std::string *, std::size_t, std::size_t> sequences[] = {
        {"Save", &first, 1, saved.size()},
        {"Title", &first, saved.size(), first.size()},
        {"SecondTitle", &two, 1, two.size()},
        {"Restore", &restored, 1, restored.size()}};
    for (const auto &[name, sequence, from, to] : sequences)
        for (std::size_t at = from; at < to; ++at)
            for (const int ending_signal : {0, SIGTERM})
                for (const Out out : {Out::terminal, Out::pipe})
                    rows.push_back({"Cut" + std::string(name) +
                                        std::to_string(at - (from == 1 ? 0 : from)) +
                                        (ending_signal == 0 ? "AtExit" : "BySignal") +
                                        (out == Out::pipe ? "LinesElsewhere" : ""),
                                    cut(*sequence, at), ending_signal, out, both_titles,
                                    ending_signal == 0 ? 11 : by(ending_signal)});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Faults, TerminalWrite, testing::ValuesIn(every_fault()), name_of<Fault>);

// A real terminal that stalls: its queue full when the run ends, filled by
// another job's output, or paused in the middle of the save or the title,
// for a while or for good, with a signal meanwhile or none. Once it takes
// output again it gets whole sequences, the program's three lines where
// they go to it, and the old title back, in that order. A signal ends the
// run within the one second that the rest of a sequence and the restore
// share, however long the terminal stays paused.
struct Stall {
    const char *name;
    std::size_t paused_at; // in the start's write: 3, in the save, or 16, in the title; 0: the
                           // queue is filled once the title is set, and read again 500 ms on
    Out out;
    int resume_ms;      // after the pause; -1: never
    int signal;         // sent 300 ms after the pause, or 0
    int ending_signal;  // raised once the lines are written; 0: the run ends by exit
    std::string screen; // without what filled the queue
    int status;
};

void PrintTo(const Stall &stall, std::ostream *os)
{
    *os << stall.name;
}

class Stalled : public testing::TestWithParam<Stall> {};

const char filler = '-';

// What another job writes to the terminal, until its queue is full: until
// it takes not one byte more for a tenth of a second.
void fill_the_queue()
{
    const int terminal = open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK);
    const std::string chunk(512, filler);
    pollfd room = {terminal, POLLOUT, 0};
    do {
        for (const std::size_t size : {chunk.size(), std::size_t{1}})
            while (write(terminal, chunk.data(), size) > 0) {
            }
    } while (poll(&room, 1, 100) > 0);
    close(terminal);
}

TEST_P(Stalled, GetsWholeSequencesThenTheLinesThenTheRestore)
{
    const Stall stall = GetParam();
    const bool paused = stall.paused_at != 0;
    Setting setting;
    setting.out = stall.out;
    if (paused) {
        setting.stall_at = first.substr(0, stall.paused_at);
        setting.resume_ms = stall.resume_ms;
    } else {
        setting.stall_at = saved + titled;
        setting.stops_reading = true;
        setting.resume_ms = 500;
    }
    setting.signal = stall.signal;
    setting.signal_ms = 300;
    const Seen seen = in_terminal(
        [&] {
            if (paused) {
                fault.in = first.c_str();
                fault.taken = stall.paused_at;
                fault.pauses = true;
            }
            // A terminal paused for good: the end's second runs on the layer's
            // clock, a second a look, so the end gives up at once however busy
            // the machine is, and a wait that outlasts it shows in wall time.
            if (stall.resume_ms < 0 && paused)
                fault.ms_per_look = 1000;
            const int set = SetConsoleTitleA("www.example.io");
            if (!paused)
                fill_the_queue();
            std::fputs(lines.c_str(), stdout);
            std::fflush(stdout);
            if (stall.ending_signal != 0)
                raise(stall.ending_signal);
            return set;
        },
        setting);
    std::string got = seen.screen;
    const auto filled = std::count(got.begin(), got.end(), filler);
    EXPECT_EQ(filled > 0, !paused) << filled << " bytes of the other job's";
    got.erase(std::remove(got.begin(), got.end(), filler), got.end());
    EXPECT_EQ(got, stall.screen);
    EXPECT_EQ(seen.status, stall.status);
    if (stall.out == Out::pipe) {
        EXPECT_EQ(seen.out, stall.signal == 0 ? lines : "");
    }
    if (stall.signal != 0 && stall.resume_ms < 0) {
        EXPECT_LT(seen.signal_to_end_ms, 1450) << "ms from the signal to the end";
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Stalls, Stalled, testing::Values(
    Stall{"FullAtExit",           0,  Out::pipe,     -1,   0,       0,       whole_run, 1},
    Stall{"FullAtASignal",        0,  Out::pipe,     -1,   0,       SIGTERM, whole_run, -100 - SIGTERM},
    // The lines wait for the title, however long the terminal takes,
    // wherever they go, and a signal meanwhile ends the run at once.
    Stall{"PausedInTheTitle",     16, Out::terminal, 1500, 0,       0,
          saved + titled + lines + restored,                                       1},
    Stall{"PausedInTheTitleLinesElsewhere", 16, Out::pipe, 1500, 0, 0,       whole_run, 1},
    Stall{"PausedInTheTitleSignalled", 16, Out::terminal, 600, SIGTERM, 0,   whole_run, -100 - SIGTERM},
    // The handlers are there before the save goes out: a signal that comes
    // while the terminal is paused in the save ends the run, with the rest
    // of the start's write and the restore.
    Stall{"PausedInTheSaveSignalled", 3, Out::terminal, 600, SIGTERM, 0,     whole_run, -100 - SIGTERM},
    // Still paused when the end's second runs out: the title stays open.
    Stall{"PausedForGoodSignalled", 16, Out::terminal, -1, SIGTERM, 0,
          first.substr(0, 16),                                                     -100 - SIGTERM},
    Stall{"PausedForGoodLinesElsewhereSignalled", 16, Out::pipe, -1, SIGTERM, 0,
          first.substr(0, 16),                                                     -100 - SIGTERM}),
    name_of<Stall>);
// clang-format on

// A terminal that falls behind in the middle of the title, as a real one
// does, with no write of the layer's made to fail: a title longer than the
// terminal's whole queue, which the test stops reading once the save has
// come. Wherever the lines go (the terminal, a file, or a pipe that cat
// copies to the terminal), the title goes whole before them, however long
// the terminal takes, and nothing else lands inside it. A signal meanwhile
// ends the run at once, with the rest of the title and the restore, unless
// the caller holds it back; and so with a second thread that blocks the
// ending signals, as docs/title.md asks of a caller with threads.
const std::string long_title(100000, 'w');

struct Behind {
    const char *name;
    Out lines_to;
    int catch_up_ms; // from the save to when the terminal takes output again
    int signal;      // sent 300 ms after the save, or 0
    bool caller_holds_it;
    bool caller_handles_it; // with a handler of its own, which counts 50 in the status
    bool with_a_thread;
    std::string between; // what the terminal gets between the title and the restore
    std::string in_the_file;
    int status;
};

void PrintTo(const Behind &behind, std::ostream *os)
{
    *os << behind.name;
}

class FallenBehind : public testing::TestWithParam<Behind> {};

// The screen, its long runs of one letter counted rather than repeated.
std::string shown(const std::string &text)
{
    std::string short_one;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t run = std::min(text.find_first_not_of(text[at], at), text.size()) - at;
        if (run > 8) {
            short_one += "[" + std::to_string(run) + " x " + text[at] + "]";
            at += run;
        } else {
            short_one += text[at++];
        }
    }
    return short_one;
}

volatile std::sig_atomic_t handled = 0;

// A second thread, which blocks every signal from its start, and waits.
void start_a_second_thread()
{
    sigset_t every_signal;
    sigset_t before;
    sigfillset(&every_signal);
    pthread_sigmask(SIG_BLOCK, &every_signal, &before);
    pthread_t thread;
    pthread_create(
        &thread, nullptr,
        [](void *) -> void * {
            for (;;)
                pause();
        },
        nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TEST_P(FallenBehind, GetsTheTitleWholeBeforeAnythingElse)
{
    const Behind behind = GetParam();
    Setting setting;
    setting.out = behind.lines_to;
    setting.stall_at = saved;
    setting.stops_reading = true;
    setting.resume_ms = behind.catch_up_ms;
    setting.signal = behind.signal;
    setting.signal_ms = 300;
    const Seen seen = in_terminal(
        [&] {
            if (behind.caller_holds_it) {
                sigset_t held;
                sigemptyset(&held);
                sigaddset(&held, behind.signal);
                pthread_sigmask(SIG_BLOCK, &held, nullptr);
            }
            if (behind.caller_handles_it)
                signal(behind.signal, [](int) {
                    handled = 50;
                });
            if (behind.with_a_thread)
                start_a_second_thread();
            // The second that a caller's own signal waits runs on the layer's
            // clock, a second a look, so that the call returns long before the
            // terminal catches up, however busy the machine is.
            if (behind.caller_handles_it)
                fault.ms_per_look = 1000;
            const int set = SetConsoleTitleA(long_title.c_str());
            fault.ms_per_look = 0;
            if (handled != 0) {
                // The end, with its own second, comes once the terminal reads again.
                const int terminal = open("/dev/tty", O_WRONLY | O_NOCTTY);
                pollfd room = {terminal, POLLOUT, 0};
                poll(&room, 1, -1);
                close(terminal);
                return handled + set;
            }
            std::fputs(lines.c_str(), stdout);
            std::fflush(stdout);
            return set;
        },
        setting);
    EXPECT_EQ(shown(seen.screen),
              shown(saved + "\033]0;" + long_title + "\a" + behind.between + restored));
    EXPECT_EQ(seen.out, behind.in_the_file);
    EXPECT_EQ(seen.status, behind.status);
}

// The terminal catches up soon, or late: after longer than the one second
// that the end is given.
const int soon = 500;
const int late = 1500;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Behind, FallenBehind, testing::Values(
    Behind{"ToTheTerminalCatchingUp",      Out::terminal,    soon,      0,       false, false, false, lines, "",    1},
    Behind{"ToTheTerminalCatchingUpLate",  Out::terminal,    late,      0,       false, false, false, lines, "",    1},
    Behind{"ToTheTerminalSignalled",       Out::terminal,    700,       SIGTERM, false, false, false, "",    "",    -100 - SIGTERM},
    Behind{"ToAFileCatchingUp",            Out::file,        soon,      0,       false, false, false, "",    lines, 1},
    Behind{"ToAFileCatchingUpLate",        Out::file,        late,      0,       false, false, false, "",    lines, 1},
    Behind{"ToAFileSignalled",             Out::file,        700,       SIGTERM, false, false, false, "",    "",    -100 - SIGTERM},
    Behind{"ThroughCatCatchingUp",         Out::through_cat, soon,      0,       false, false, false, lines, "",    1},
    Behind{"ThroughCatCatchingUpLate",     Out::through_cat, late,      0,       false, false, false, lines, "",    1},
    Behind{"ThroughCatSignalled",          Out::through_cat, 700,       SIGTERM, false, false, false, "",    "",    -100 - SIGTERM},
    // A signal the caller holds stays held while the title waits.
    Behind{"SignalHeldByTheCaller",        Out::terminal,    700,       SIGTERM, true,  false, false, lines, "",    1},
    // A signal the caller handles itself waits for the title no longer than
    // the layer's own ending would, a second: the call returns 0, and the
    // rest and the restore go at the end, once the terminal has caught up.
    Behind{"SignalHandledByTheCaller",     Out::terminal,    3000,      SIGTERM, false, true,  false, "",    "",    50},
    Behind{"WithAThreadCatchingUpLate",    Out::terminal,    late,      0,       false, false, true,  lines, "",    1},
    Behind{"WithAThreadSignalled",         Out::terminal,    700,       SIGTERM, false, false, true,  "",    "",    -100 - SIGTERM}),
    name_of<Behind>);
// clang-format on

// A caller that forks once its title is set: the child inherits the
// terminal and the handlers, but puts nothing back, by exit or by a signal,
// which still ends it, and sets no title of its own. Only the process that
// saved the old title puts it back, once.
struct Forked {
    const char *name;
    bool child_signalled; // by the parent, with SIGTERM; else it exits
    bool both_signalled;  // by the test, the whole group with SIGTERM, as a shell's kill %1 does
    int status;
};

void PrintTo(const Forked &forked, std::ostream *os)
{
    *os << forked.name;
}

class Fork : public testing::TestWithParam<Forked> {};

TEST_P(Fork, PutsTheTitleBackOnce)
{
    const Forked forked = GetParam();
    Setting setting;
    setting.out = Out::pipe;
    setting.after_output = true;
    setting.signal = forked.both_signalled ? SIGTERM : 0;
    setting.signal_ms = 100;
    setting.signal_to_the_group = true;
    const Seen seen = in_terminal(
        [&] {
            if (SetConsoleTitleA("www.example.io") != 1)
                return 10;
            const pid_t child = fork();
            if (child == 0) {
                const int set = SetConsoleTitleA("child");
                if (forked.child_signalled || forked.both_signalled)
                    pause();
                std::exit(set);
            }
            std::puts("forked");
            std::fflush(stdout);
            if (forked.both_signalled)
                pause();
            if (forked.child_signalled)
                kill(child, SIGTERM);
            int status = 0;
            waitpid(child, &status, 0);
            const bool child_ended_right = forked.child_signalled
                                               ? WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM
                                               : WIFEXITED(status) && WEXITSTATUS(status) == 0;
            return child_ended_right ? 0 : 20;
        },
        setting);
    EXPECT_EQ(seen.screen, whole_run);
    EXPECT_EQ(seen.status, forked.status);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Caller, Fork, testing::Values(
    Forked{"ChildExits",     false, false, 0},
    Forked{"ChildSignalled", true,  false, 0},
    Forked{"BothSignalled",  false, true,  -100 - SIGTERM}),
    name_of<Forked>);
// clang-format on

// Ctrl-C typed while the terminal is behind: the kernel throws away the
// output that the terminal has not taken yet, here a part of the title, and
// no program can tell how much. The handler sends the rest of the title all
// the same, and the restore.
TEST(ConsoleTitle, LosesWhatTheTerminalHadNotTakenToCtrlC)
{
    Setting setting;
    setting.stall_at = saved;
    setting.stops_reading = true;
    setting.resume_ms = 600;
    setting.signal = SIGINT;
    setting.signal_ms = 300;
    setting.ctrl_c = true;
    const Seen seen = in_terminal(
        [] {
            return SetConsoleTitleA(long_title.c_str());
        },
        setting);
    const auto got =
        static_cast<std::size_t>(std::count(seen.screen.begin(), seen.screen.end(), 'w'));
    EXPECT_EQ(shown(seen.screen),
              shown(saved + "\033]0;" + std::string(got, 'w') + "\a" + restored));
    EXPECT_LT(got, long_title.size());
    EXPECT_EQ(seen.status, -100 - SIGINT);
}

// The signals that the C library keeps for itself, between the classic ones
// and SIGRTMIN (32 and 33 with glibc on Linux), cannot be caught: they end
// the run with the program's title left. (From SIGRTMIN to SIGRTMAX, every
// real-time signal puts the old one back.)
TEST(ConsoleTitle, LeavesTheTitleToTheCLibrarysOwnSignals)
{
    for (int kept = SIGSYS + 1; kept < SIGRTMIN; ++kept) {
        Setting setting;
        setting.stall_at = saved + titled;
        setting.signal = kept;
        const Seen seen = in_terminal(
            []() -> int {
                SetConsoleTitleA("www.example.io");
                for (;;)
                    pause();
            },
            setting);
        EXPECT_EQ(seen.screen, saved + titled) << "signal " << kept;
        EXPECT_EQ(seen.status, -100 - kept) << "signal " << kept;
    }
}

// Each ending signal is caught in one call, which also reads what the parent
// left there; one that the parent ignores takes a second call, which puts
// that back. No other signal is touched.
TEST(ConsoleTitle, CatchesEachSignalInOneCall)
{
    const Seen seen = in_terminal([] {
        signal(SIGHUP, SIG_IGN); // as nohup leaves it
        std::fill(std::begin(sigaction_calls), std::end(sigaction_calls), 0);
        if (SetConsoleTitleA("www.example.io") != 1)
            return 100;
        int wrong = 0;
        for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
            struct sigaction now;
            __real_sigaction(signal_number, nullptr, &now);
            const bool caught = now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
            const bool right =
                signal_number == SIGHUP
                    ? sigaction_calls[signal_number] == 2 && now.sa_handler == SIG_IGN
                    : sigaction_calls[signal_number] == (caught ? 1 : 0);
            if (!right || (signal_number == SIGTERM && !caught)) {
                std::printf("signal %d: %d calls, %s\n", signal_number,
                            sigaction_calls[signal_number], caught ? "caught" : "not caught");
                ++wrong;
            }
        }
        std::fflush(stdout);
        return wrong;
    });
    EXPECT_EQ(seen.screen, whole_run);
    EXPECT_EQ(seen.status, 0);
}

// A title the layer cannot copy, the heap having no room for it, is
// refused like any other: nothing sent, the caller's mask as it was, and an
// ending signal still ends the run.
TEST(ConsoleTitle, RefusesATitleItCannotCopy)
{
    const Seen seen = in_terminal([] {
        const std::string long_one(100000, 'w');
        int set;
        no_memory = true;
        try {
            set = SetConsoleTitleA(long_one.c_str());
        } catch (...) {
            set = 10;
        }
        no_memory = false;
        sigset_t held;
        pthread_sigmask(SIG_SETMASK, nullptr, &held);
        const bool none_held = sigisemptyset(&held) == 1;
        if (set != 0 || !none_held)
            return set + (none_held ? 0 : 20);
        raise(SIGTERM);
        return 30;
    });
    EXPECT_EQ(seen.screen, "");
    EXPECT_EQ(seen.status, -100 - SIGTERM);
}

// A caller that closes its descriptors once the title is set, as a daemon
// does, then gives the layer's old number to a file it writes through
// stdio, which flushes it as the process ends, after the layer's end: the
// file gets no restore, and stays open for that flush.
TEST(ConsoleTitle, LeavesWhatNowHoldsItsClosedDescriptor)
{
    std::FILE *const file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int kept = fileno(file);
    const Seen seen = in_terminal([kept] {
        if (SetConsoleTitleA("www.example.io") != 1)
            return 10;
        int layers = -1;
        for (int fd = STDERR_FILENO + 1; fd < 1024 && layers < 0; ++fd)
            if (fd != kept && isatty(fd) == 1)
                layers = fd;
        for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd)
            if (fd != kept)
                close(fd);
        if (layers < 0 || dup2(kept, layers) != layers)
            return 20;
        close(kept);
        std::FILE *const stream = fdopen(layers, "w");
        if (stream == nullptr)
            return 30;
        std::fputs("the caller's", stream);
        return 0;
    });
    char got[64] = {};
    const ssize_t size = pread(kept, got, sizeof got, 0);
    std::fclose(file);
    EXPECT_EQ(seen.screen, saved + titled);
    EXPECT_EQ(seen.status, 0);
    EXPECT_EQ(std::string(got, static_cast<std::size_t>(std::max<ssize_t>(size, 0))),
              "the caller's");
}

} // namespace
