// The POSIX console title, seen from the terminal it is sent to.
#include <functional>
#include <string>

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "console_title.h"

namespace {

struct Seen {
    int status = -1; // what the child's body returned
    std::string screen;
};

// Runs body in a child whose controlling terminal is a fresh pseudo-terminal
// of the kind TERM names (none for nullptr), lets it exit normally (so exit
// handlers run) and returns what the terminal got.
Seen in_terminal(const std::function<int()> &body, const char *term = "xterm-256color")
{
    termios raw{};
    cfmakeraw(&raw);
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, &raw, nullptr);
    if (child == 0) {
        if (term == nullptr)
            unsetenv("TERM");
        else
            setenv("TERM", term, 1);
        std::exit(body());
    }
    Seen seen;
    if (child < 0)
        return seen;
    char buffer[4096];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            seen.screen.append(buffer, static_cast<std::size_t>(n));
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

INSTANTIATE_TEST_SUITE_P(ControlCharacter, Refused,
                         testing::Values(Caption{"Bell", "ends\aearly"},
                                         Caption{"Escape", "x\033[2J"},
                                         Caption{"Newline", "two\nlines"}, Caption{"Tab", "a\tb"},
                                         Caption{"Leading", "\001title"},
                                         Caption{"Delete", "del\x7f"},
                                         // An 8-bit terminal's string terminator and CSI.
                                         Caption{"C1StringTerminator", "ends\x9c"
                                                                       "early"},
                                         Caption{"C1ControlSequence", "x\x9b"
                                                                      "2J"}),
                         name_of<Caption>);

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

INSTANTIATE_TEST_SUITE_P(Printable, Accepted,
                         testing::Values(Caption{"WebSite", "www.example.io"}, Caption{"Empty", ""},
                                         Caption{"Spaces", "  a  b  "},
                                         Caption{"Latin1Byte", "caf\xe9"}),
                         name_of<Caption>);

// TERM says whether the terminal takes xterm's title sequence at all.
struct Terminal {
    const char *name;
    const char *term; // nullptr: no TERM at all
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
        GetParam().term);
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
    Terminal{"Xterm",           "xterm",                 true},
    Terminal{"Xterm256",        "xterm-256color",        true},
    Terminal{"Kitty",           "xterm-kitty",           true},
    Terminal{"RxvtUnicode",     "rxvt-unicode-256color", true},
    Terminal{"Screen",          "screen",                true},
    Terminal{"ScreenOverXterm", "screen.xterm-256color", true},
    Terminal{"Tmux",            "tmux-256color",         true},
    Terminal{"Alacritty",       "alacritty",             true},
    Terminal{"Foot",            "foot-extra",            true},
    Terminal{"Wezterm",         "wezterm",               true},
    Terminal{"St",              "st-256color",           true},
    Terminal{"Unset",           nullptr,                 false},
    Terminal{"Empty",           "",                      false},
    Terminal{"Dumb",            "dumb",                  false},
    Terminal{"LinuxConsole",    "linux",                 false},
    Terminal{"Vt100",           "vt100",                 false},
    Terminal{"EmacsTerm",       "eterm-color",           false},
    // A family's name must be the whole of TERM's first word.
    Terminal{"XtermLookalike",  "xtermish",              false},
    Terminal{"StLookalike",     "sterm",                 false}),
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
        setsid();
        std::exit(SetConsoleTitleA("www.example.io"));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// With the standard streams closed, the terminal must not be opened on one of
// their numbers, or later writes to stdout would reach it.
TEST(ConsoleTitle, LeavesClosedStandardStreamsClosed)
{
    const Seen seen = in_terminal([] {
        // One more hold on the terminal, so that it is not hung up meanwhile.
        const int keep = dup(STDIN_FILENO);
        for (int fd = 0; fd <= 2; ++fd)
            close(fd);
        if (SetConsoleTitleA("www.example.io") != 1)
            return 10;
        int open_slots = 0;
        for (int fd = 0; fd <= 2; ++fd)
            open_slots += fcntl(fd, F_GETFD) >= 0;
        return open_slots + (keep < 0);
    });
    EXPECT_EQ(seen.status, 0);
    EXPECT_EQ(seen.screen, saved + "\033]0;www.example.io\a" + restored);
}

} // namespace
