// The POSIX console title, seen from the terminal it is sent to.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "console_title.h"
#include "shell_state.h"

namespace {

struct Seen {
    int status = -1; // what the child's body returned, or -100 - the signal that ended it
    std::string screen;
};

// Runs body in a child whose controlling terminal is a fresh pseudo-terminal
// of the kind TERM names (none for nullptr), with the variables a terminal
// multiplexer sets where the row says, lets it exit normally (so exit
// handlers run) and returns what the terminal got. A child still there after
// a few seconds is killed, and the test fails. With tostop, the terminal
// stops a background job that writes to it.
Seen in_terminal(const std::function<int()> &body, const char *term = "xterm-256color",
                 bool tostop = false, const std::vector<const char *> &set = {})
{
    termios raw{};
    cfmakeraw(&raw);
    if (tostop)
        raw.c_lflag |= TOSTOP;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, &raw, nullptr);
    if (child == 0) {
        leave_as_a_shell_does();
        if (term == nullptr)
            unsetenv("TERM");
        else
            setenv("TERM", term, 1);
        for (const char *name : set)
            setenv(name, "set", 1);
        std::exit(body());
    }
    Seen seen;
    if (child < 0)
        return seen;
    pollfd terminal = {master, POLLIN, 0};
    char buffer[4096];
    ssize_t n = 1;
    while (n != 0) {
        const int ready = poll(&terminal, 1, 5000);
        if (ready == 0) {
            kill(child, SIGKILL);
            ADD_FAILURE() << "the child did not end within 5 s; the terminal got [" << seen.screen
                          << "]";
            break;
        }
        n = ready < 0 ? -1 : read(master, buffer, sizeof buffer);
        if (n > 0)
            seen.screen.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno != EINTR)
            break; // EIO: the child, the terminal's last user, has gone
    }
    // Hanging up before the child has gone would kill it with SIGHUP.
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    seen.status = WIFEXITED(status) ? WEXITSTATUS(status) : -100 - WTERMSIG(status);
    return seen;
}

const std::string saved = "\033[22;0t";
const std::string restored = "\033[23;0t";

struct Caption {
    const char *name;
    std::string title;
};

// Names each case of a table after its first field.
template <typename Case> std::string name_of(const testing::TestParamInfo<Case> &tested)
{
    return tested.param.name;
}
void PrintTo(const Caption &caption, std::ostream *os)
{
    *os << caption.name;
}

class Refused : public testing::TestWithParam<Caption> {};

TEST_P(Refused, LeavesTheTerminalAlone)
{
    const std::string title = GetParam().title;
    const Seen seen = in_terminal([&] {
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
    Caption{"LastCode",     "\xf4\x8f\xbf\xbf"}),
    name_of<Caption>);
// clang-format on

// TERM, and the variables a multiplexer marks its panes with, say whether
// the terminal can put an old title back. Those that cannot get nothing.
struct Terminal {
    const char *name;
    const char *term;              // nullptr: no TERM at all
    std::vector<const char *> set; // TMUX in a tmux pane, STY in a GNU screen window
    bool takes_a_title;
};

void PrintTo(const Terminal &terminal, std::ostream *os)
{
    *os << terminal.name;
}

class Term : public testing::TestWithParam<Terminal> {};

TEST_P(Term, GetsTheTitleOnlyIfItTakesOne)
{
    const Seen seen = in_terminal(
        [] {
            return SetConsoleTitleA("www.example.io");
        },
        GetParam().term, false, GetParam().set);
    if (GetParam().takes_a_title) {
        EXPECT_EQ(seen.status, 1);
        EXPECT_EQ(seen.screen, saved + "\033]0;www.example.io\a" + restored);
    } else {
        EXPECT_EQ(seen.status, 0);
        EXPECT_EQ(seen.screen, "");
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Named, Term, testing::Values(
    Terminal{"Xterm",              "xterm",                 {},              true},
    // What VTE's terminals, Konsole and others present themselves as.
    Terminal{"Xterm256",           "xterm-256color",        {},              true},
    Terminal{"Kitty",              "xterm-kitty",           {},              true},
    Terminal{"Tmux",               "tmux-256color",         {"TMUX"},        true},
    Terminal{"TmuxPaneAsScreen",   "screen-256color",       {"TMUX"},        true},
    Terminal{"TmuxPaneOverXterm",  "screen.xterm-256color", {"TMUX"},        true},
    // No title stack: the title would stay after the program.
    Terminal{"RxvtUnicode",        "rxvt-unicode-256color", {},              false},
    Terminal{"St",                 "st-256color",           {},              false},
    Terminal{"Screen",             "screen",                {"STY"},         false},
    Terminal{"ScreenOverXterm",    "screen.xterm-256color", {"STY"},         false},
    Terminal{"ScreenUnmarked",     "screen",                {},              false},
    // tmux in GNU screen, or screen in tmux: the inner one could be screen.
    Terminal{"TmuxAndScreen",      "screen",                {"TMUX", "STY"}, false},
    // Not shown to keep one.
    Terminal{"Alacritty",          "alacritty",             {},              false},
    Terminal{"Foot",               "foot-extra",            {},              false},
    Terminal{"Wezterm",            "wezterm",               {},              false},
    Terminal{"Konsole",            "konsole-256color",      {},              false},
    Terminal{"Unset",              nullptr,                 {},              false},
    Terminal{"Empty",              "",                      {},              false},
    Terminal{"Dumb",               "dumb",                  {},              false},
    Terminal{"LinuxConsole",       "linux",                 {},              false},
    Terminal{"Vt100",              "vt100",                 {},              false},
    Terminal{"EmacsTerm",          "eterm-color",           {},              false},
    // A family's name must be the whole of TERM's first word.
    Terminal{"XtermLookalike",     "xtermish",              {},              false},
    Terminal{"TmuxLookalike",      "tmuxx",                 {},              false}),
    name_of<Terminal>);
// clang-format on

TEST(ConsoleTitle, SavesTheOldTitleOnceWhenSetTwice)
{
    const Seen seen = in_terminal([] {
        return SetConsoleTitleA("one") + SetConsoleTitleA("two");
    });
    EXPECT_EQ(seen.status, 2);
    EXPECT_EQ(seen.screen, saved + "\033]0;one\a\033]0;two\a" + restored);
}

TEST(ConsoleTitle, FailsQuietlyWithoutAControllingTerminal)
{
    const pid_t child = fork();
    if (child == 0) {
        leave_as_a_shell_does();
        // A terminal that takes a title, so that only the missing terminal can say no.
        setenv("TERM", "xterm-256color", 1);
        setsid();
        std::exit(SetConsoleTitleA("www.example.io"));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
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
    EXPECT_EQ(seen.screen, saved + "\033]0;www.example.io\a" + restored);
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
        "xterm-256color", true);
    EXPECT_EQ(seen.status, 0);
    EXPECT_EQ(seen.screen, saved + "\033]0;www.example.io\a" + restored);
}

// ---------------------------------------------------------------------------
// The terminal's writes, made to fail or to be interrupted. The test is
// linked with --wrap=write, so every write() of the layer's comes here first.

const char *failing_write = nullptr;     // a write that starts with this fails with EIO
const char *interrupted_write = nullptr; // once one that starts with this is written, a signal
int interrupting_signal = 0;

bool starts_with(const void *data, std::size_t size, const char *prefix)
{
    const std::size_t length = std::strlen(prefix);
    return size >= length && std::memcmp(data, prefix, length) == 0;
}

} // namespace

extern "C" ssize_t __real_write(int fd, const void *data, std::size_t size);

extern "C" ssize_t __wrap_write(int fd, const void *data, std::size_t size)
{
    if (failing_write != nullptr && starts_with(data, size, failing_write)) {
        errno = EIO;
        return -1;
    }
    const ssize_t written = __real_write(fd, data, size);
    if (interrupted_write != nullptr && starts_with(data, size, interrupted_write)) {
        interrupted_write = nullptr;
        raise(interrupting_signal);
    }
    return written;
}

namespace {

TEST(ConsoleTitle, SendsNoTitleWhenTheOldOneCannotBeSaved)
{
    const Seen seen = in_terminal([] {
        failing_write = saved.c_str();
        return SetConsoleTitleA("www.example.io");
    });
    EXPECT_EQ(seen.status, 0);
    EXPECT_EQ(seen.screen, "");
}

// One restore for one save, whatever comes between: a second signal while
// the first one's restore is being written, or a signal while the exit's is.
struct Interruption {
    const char *name;
    int ending_signal; // 0: the run ends by exit
    int interrupting_signal;
    int status; // as Seen has it
};

void PrintTo(const Interruption &interruption, std::ostream *os)
{
    *os << interruption.name;
}

class Restore : public testing::TestWithParam<Interruption> {};

TEST_P(Restore, IsWrittenOnce)
{
    const Interruption interruption = GetParam();
    const Seen seen = in_terminal([&] {
        if (SetConsoleTitleA("www.example.io") != 1)
            return 10;
        interrupted_write = restored.c_str();
        interrupting_signal = interruption.interrupting_signal;
        if (interruption.ending_signal != 0)
            raise(interruption.ending_signal);
        return 0;
    });
    EXPECT_EQ(seen.screen, saved + "\033]0;www.example.io\a" + restored);
    EXPECT_EQ(seen.status, interruption.status);
}

// The held signal is delivered once the restore is done, with the action it
// then has: default, so it ends the run, which loses nothing.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Interrupted, Restore, testing::Values(
    Interruption{"SignalInTheSignalsRestore", SIGINT, SIGTERM, -100 - SIGINT},
    Interruption{"SignalInTheExitsRestore",   0,      SIGTERM, -100 - SIGTERM},
    Interruption{"SameSignalAgain",           SIGHUP, SIGHUP,  -100 - SIGHUP}),
    name_of<Interruption>);
// clang-format on

} // namespace
