// The POSIX console title, seen from the terminal it is sent to.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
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
// of the kind TERM names (none for nullptr), with the variables that
// terminal sets in its shell (NAME=value; xterm's unless the test says) and
// none of the caller's terminal's, lets it exit normally (so exit
// handlers run) and returns what the terminal got. A child still there after
// a few seconds is killed, and the test fails. With tostop, the terminal
// stops a background job that writes to it.
Seen in_terminal(const std::function<int()> &body, const char *term = "xterm-256color",
                 bool tostop = false,
                 const std::vector<const char *> &set = {"XTERM_VERSION=XTerm(379)"})
{
    termios raw{};
    cfmakeraw(&raw);
    if (tostop)
        raw.c_lflag |= TOSTOP;
    int master = -1;
    // The child exits through exit(), which would flush onto the terminal
    // whatever our own output still holds.
    std::fflush(nullptr);
    const pid_t child = forkpty(&master, nullptr, &raw, nullptr);
    if (child == 0) {
        leave_as_a_shell_does();
        if (term == nullptr)
            unsetenv("TERM");
        else
            setenv("TERM", term, 1);
        for (const std::string variable : set) {
            const std::size_t equals = variable.find('=');
            setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
        }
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
    // The longest title whose sequence the layer builds on its stack, and
    // one byte more, which it builds on the heap.
    Caption{"Long",         std::string(251, 'l')},
    Caption{"LongerStill",  std::string(252, 'l')}),
    name_of<Caption>);
// clang-format on

// What a terminal sets in its shell, TERM and its own variables, says
// whether it can put an old title back; those that cannot, and those not
// shown to, get nothing. Each row is a terminal's environment as measured
// in its shell (Debian 12's versions), or what reaches a program through
// ssh, sudo, a multiplexer, an editor or a terminal started from another.
struct Terminal {
    const char *name;
    const char *term;              // nullptr: no TERM at all
    std::vector<const char *> set; // NAME=value, as the terminal sets them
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

// What some terminals set, as rows share it: a pane of tmux 3.3a, a window
// of GNU screen 4.9, xterm 379, and VTE's terminals (VTE 0.70).
const std::vector<const char *> tmux_pane = {"TMUX=/tmp/tmux-0/default,5383,0", "TMUX_PANE=%0",
                                             "TERM_PROGRAM=tmux", "TERM_PROGRAM_VERSION=3.3a"};
const std::vector<const char *> screen = {"STY=5394.pts-0.host", "WINDOW=0"};
const std::vector<const char *> xterm = {"XTERM_VERSION=XTerm(379)", "XTERM_LOCALE=C.UTF-8",
                                         "XTERM_SHELL=/bin/bash", "WINDOWID=4194316"};
const std::vector<const char *> vte = {"VTE_VERSION=7006", "COLORTERM=truecolor"};

std::vector<const char *> sets(std::initializer_list<std::vector<const char *>> parts)
{
    std::vector<const char *> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(KeepsAStack, Term, testing::Values(
    Terminal{"Xterm",             "xterm",          xterm,                                true},
    Terminal{"Sakura",            "xterm-256color", sets({vte, {"WINDOWID=2097155"}}),    true},
    Terminal{"GnomeTerminal",     "xterm-256color", sets({vte, {"GNOME_TERMINAL_SERVICE=:1.3",
        "GNOME_TERMINAL_SCREEN=/org/gnome/Terminal/screen/f30d0054"}}),                   true},
    Terminal{"XfceTerminal",      "xterm-256color", sets({vte, {"WINDOWID=2097155"}}),    true},
    Terminal{"LxTerminal",        "xterm-256color", vte,                                  true},
    Terminal{"Terminator",        "xterm-256color", sets({vte, {"TERMINATOR_UUID=urn:uuid:086e"}}), true},
    Terminal{"Tilix",             "xterm-256color", sets({vte, {"TILIX_ID=3e697afd-5f00"}}), true},
    Terminal{"Terminology",       "xterm-256color", {"TERMINOLOGY=1", "TERM_PROGRAM=terminology",
        "TERM_PROGRAM_VERSION=1.13.0", "XTERM_256_COLORS=1", "WINDOWID=2097154"},          true},
    Terminal{"Kitty",             "xterm-kitty",    {"KITTY_WINDOW_ID=1", "KITTY_PID=9525",
        "TERMINFO=/usr/lib/kitty/terminfo", "COLORTERM=truecolor", "WINDOWID=2097164"},    true},
    Terminal{"Alacritty",         "alacritty",      {"ALACRITTY_WINDOW_ID=2097159",
        "ALACRITTY_LOG=/tmp/Alacritty-7821.log", "ALACRITTY_SOCKET=/tmp/Alacritty-:0-7821.sock",
        "COLORTERM=truecolor", "WINDOWID=2097159"},                                       true},
    // Alacritty and mlterm call themselves xterm-256color where their
    // terminfo entries (ncurses-term) are missing.
    Terminal{"AlacrittyAsXterm",  "xterm-256color", {"ALACRITTY_WINDOW_ID=2097159",
        "ALACRITTY_LOG=/tmp/Alacritty-7821.log", "COLORTERM=truecolor"},                  true},
    Terminal{"Mlterm",            "mlterm",         {"MLTERM=3.9.0", "WINDOWID=2097168"}, true},
    Terminal{"MltermAsXterm",     "xterm-256color", {"MLTERM=3.9.0", "WINDOWID=2097168"}, true},
    Terminal{"Foot",              "foot",           {"COLORTERM=truecolor",
        "WAYLAND_DISPLAY=wayland-1"},                                                     true},
    Terminal{"FootExtra",         "foot-extra",     {"COLORTERM=truecolor"},              true},
    Terminal{"Tmux",              "tmux-256color",  tmux_pane,                            true},
    Terminal{"TmuxPaneAsScreen",  "screen-256color", tmux_pane,                           true},
    Terminal{"TmuxPaneOverXterm", "screen.xterm-256color", tmux_pane,                     true},
    Terminal{"TmuxPaneAsXterm",   "xterm-256color", tmux_pane,                            true},
    // Started in xterm: the panes inherit its marks.
    Terminal{"TmuxInXterm",       "tmux-256color",  sets({xterm, tmux_pane}),             true}),
    name_of<Terminal>);

INSTANTIATE_TEST_SUITE_P(KeepsNone, Term, testing::Values(
    Terminal{"RxvtUnicode",       "rxvt-unicode-256color", {"COLORTERM=rxvt-xpm",
        "COLORFGBG=0;default;15", "WINDOWID=2097162"},                                    false},
    Terminal{"St",                "st-256color",    {"WINDOWID=2097157"},                 false},
    Terminal{"Screen",            "screen",         screen,                               false},
    Terminal{"ScreenOverXterm",   "screen.xterm-256color", screen,                        false},
    // `term xterm-256color` in ~/.screenrc, a common line, in an xterm.
    Terminal{"ScreenAsXterm",     "xterm-256color", sets({xterm, screen}),                false},
    Terminal{"Qterminal",         "xterm-256color", {"WINDOWID=0", "COLORTERM=truecolor",
        "COLORFGBG=15;0"},                                                                false},
    Terminal{"Zutty",             "xterm-256color", {"ZUTTY_VERSION=0.14-DEBUG",
        "WINDOWID=4194306"},                                                              false},
    Terminal{"CoolRetroTerm",     "xterm",          {"WINDOWID=0", "COLORTERM=truecolor",
        "QSG_RENDER_LOOP=threaded"},                                                      false},
    // With a profile whose tab title shows the program's title (%w).
    Terminal{"Konsole",           "xterm-256color", {"KONSOLE_VERSION=221203",
        "KONSOLE_DBUS_SESSION=/Sessions/1", "COLORTERM=truecolor", "WINDOWID=2097159"},   false},
    // rxvt-unicode told to call itself xterm (its termName resource).
    Terminal{"RxvtUnicodeAsXterm", "xterm-256color", {"COLORTERM=rxvt-xpm",
        "WINDOWID=2097162"},                                                              false},
    Terminal{"ScreenUnmarked",    "screen",         {},                                   false},
    Terminal{"KonsoleByTerm",     "konsole-256color", {},                                 false}),
    name_of<Terminal>);

// Where marks mislead: each of these but the last leaves the title out.
INSTANTIATE_TEST_SUITE_P(Misleading, Term, testing::Values(
    // A terminal started from another inherits that one's marks.
    Terminal{"ZuttyFromXterm",    "xterm-256color", sets({xterm, {"ZUTTY_VERSION=0.14"}}), false},
    Terminal{"QterminalFromSakura", "xterm-256color", sets({vte, {"WINDOWID=0"}}),        false},
    Terminal{"KonsoleFromGnomeTerminal", "xterm-256color",
        sets({vte, {"KONSOLE_VERSION=221203"}}),                                          false},
    Terminal{"RxvtUnicodeAsXtermFromXterm", "xterm-256color",
        sets({xterm, {"COLORTERM=rxvt-xpm", "WINDOWID=2097162"}}),                         false},
    // The safe mistake: xterm started from Konsole or from VS Code.
    Terminal{"XtermFromKonsole",  "xterm",          sets({xterm, {"KONSOLE_VERSION=221203"}}), false},
    Terminal{"XtermFromVsCode",   "xterm",          sets({xterm, {"TERM_PROGRAM=vscode"}}), false},
    // ssh and sudo pass TERM alone: a TERM of the xterm family cannot say
    // which terminal it is, one that names a terminal still does.
    Terminal{"SshFromGnomeTerminal", "xterm-256color", {"SSH_TTY=/dev/pts/1"},            false},
    Terminal{"SudoInXterm",       "xterm",          {"SUDO_USER=user", "SUDO_UID=1000"},  false},
    Terminal{"SshFromKitty",      "xterm-kitty",    {"SSH_TTY=/dev/pts/1"},               true},
    Terminal{"SshFromAlacritty",  "alacritty",      {"SSH_TTY=/dev/pts/1"},               true},
    Terminal{"SshFromTmux",       "tmux-256color",  {"SSH_TTY=/dev/pts/1"},               true},
    // tmux in GNU screen, or screen in tmux: the inner one could be screen.
    Terminal{"TmuxInScreen",      "tmux-256color",  sets({screen, tmux_pane}),            false},
    Terminal{"ScreenInTmux",      "screen",         sets({tmux_pane, screen}),            false},
    // The terminals inside editors inherit the outer terminal's marks.
    Terminal{"VimTerminal",       "xterm-256color", sets({xterm, tmux_pane,
        {"VIM_TERMINAL=900", "VIMRUNTIME=/usr/share/vim/vim90"}}),                        false},
    Terminal{"NeovimTerminal",    "xterm-256color", sets({vte, {"NVIM=/run/user/1000/nvim.4242.0"}}), false},
    Terminal{"EmacsVterm",        "xterm-256color", sets({vte, {"INSIDE_EMACS=vterm"}}),  false},
    Terminal{"EmacsTerm",         "eterm-color",    sets({xterm, {"INSIDE_EMACS=29.1,term:0.96"}}), false},
    // Terminals not shown to keep one, however they call themselves.
    Terminal{"WezTerm",           "xterm-256color", {"TERM_PROGRAM=WezTerm",
        "WEZTERM_PANE=0"},                                                                false},
    Terminal{"AppleTerminal",     "xterm-256color", {"TERM_PROGRAM=Apple_Terminal"},      false},
    Terminal{"Iterm2",            "xterm-256color", {"TERM_PROGRAM=iTerm.app",
        "ITERM_SESSION_ID=w0t0p0"},                                                       false},
    Terminal{"VsCode",            "xterm-256color", {"TERM_PROGRAM=vscode"},              false},
    Terminal{"WeztermByTerm",     "wezterm",        {},                                   false},
    // A mark of one that keeps a stack must hold something; one of a
    // terminal that keeps none counts even empty. A window id is no mark.
    Terminal{"EmptyVteVersion",   "xterm-256color", {"VTE_VERSION="},                     false},
    Terminal{"EmptyPaneMark",     "screen",         {"TMUX="},                            false},
    Terminal{"EmptySty",          "xterm",          sets({xterm, {"STY="}}),              false},
    Terminal{"EmptyTermProgram",  "xterm",          sets({xterm, {"TERM_PROGRAM="}}),     false},
    Terminal{"WindowIdAlone",     "xterm-256color", {"WINDOWID=2097155"},                 false},
    // What the rule misses (docs/title.md): a terminal that sets no mark of
    // its own and calls itself xterm, started from one that keeps a stack,
    // inherits that one's mark and gets a title it may keep.
    Terminal{"UnmarkedFromXterm", "xterm-256color", xterm,                                true}),
    name_of<Terminal>);

INSTANTIATE_TEST_SUITE_P(NoTerminal, Term, testing::Values(
    Terminal{"Unset",             nullptr,          xterm,                                false},
    Terminal{"Empty",             "",               {},                                   false},
    Terminal{"Dumb",              "dumb",           {},                                   false},
    Terminal{"LinuxConsole",      "linux",          {},                                   false},
    Terminal{"Vt100",             "vt100",          {},                                   false},
    // A family's name must be the whole of TERM's first word.
    Terminal{"XtermLookalike",    "xtermish",       xterm,                                false},
    Terminal{"TmuxLookalike",     "tmuxx",          {},                                   false},
    Terminal{"FootLookalike",     "footman",        {},                                   false},
    Terminal{"KittyLookalike",    "xterm-kittyish", {},                                   false}),
    name_of<Terminal>);
// clang-format on

// Whatever terminal the tests run in, a row's terminal is the row's alone:
// none of the marks of the one around the tests may reach it.
TEST(ConsoleTitle, TakesNoMarkFromTheTerminalTheTestsRunIn)
{
    const std::vector<const char *> marks = {"STY",          "KONSOLE_VERSION", "ZUTTY_VERSION",
                                             "INSIDE_EMACS", "VIM_TERMINAL",    "NVIM",
                                             "TERM_PROGRAM", "WINDOWID",        "COLORTERM"};
    for (const char *mark : marks)
        setenv(mark, std::strcmp(mark, "WINDOWID") == 0 ? "0" : "rxvt", 1);
    const Seen seen = in_terminal([] {
        return SetConsoleTitleA("www.example.io");
    });
    for (const char *mark : marks)
        unsetenv(mark);
    EXPECT_EQ(seen.status, 1);
    EXPECT_EQ(seen.screen, saved + "\033]0;www.example.io\a" + restored);
}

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
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        leave_as_a_shell_does();
        // A terminal that takes a title, so that only the missing terminal can say no.
        setenv("TERM", "xterm-256color", 1);
        setenv("XTERM_VERSION", "XTerm(379)", 1);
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
// The terminal's writes, made to fail, to be cut short or to be interrupted.
// The test is linked with --wrap=write, so every write() of the layer's comes
// here first.

const std::string titled = "\033]0;www.example.io\a";

const char *failing_write = nullptr; // a write that starts with this fails with EIO
// The first write that starts with cut_write takes only cut_at bytes of it
// (none: EAGAIN, as a full terminal's does), and the next full_after writes
// then find the terminal full (-1: all of them, until full_for is cleared).
const char *cut_write = nullptr;
std::size_t cut_at = 0;
int full_after = 0;
int full_for = 0;
const char *interrupted_write = nullptr; // once one that starts with this is written, a signal
int interrupting_signal = 0;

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
    if (failing_write != nullptr && starts_with(data, size, failing_write)) {
        errno = EIO;
        return -1;
    }
    if (full_for != 0) {
        if (full_for > 0)
            --full_for;
        errno = EAGAIN;
        return -1;
    }
    std::size_t taken = size;
    if (cut_write != nullptr && starts_with(data, size, cut_write)) {
        cut_write = nullptr;
        full_for = full_after;
        if (cut_at == 0) {
            errno = EAGAIN;
            return -1;
        }
        taken = cut_at;
    }
    const ssize_t written = __real_write(fd, data, taken);
    if (interrupted_write != nullptr && starts_with(data, size, interrupted_write)) {
        interrupted_write = nullptr;
        raise(interrupting_signal);
    }
    return written;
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
// the first one's restore is being written, in either order, a signal while
// the exit's is, one right after the save, or one in the middle of the title.
struct Interruption {
    const char *name;
    std::string write; // the sequence that the interrupting signal comes in
    std::size_t after; // once this many bytes of it are written (0: all of them)
    int ending_signal; // 0: the run ends by exit
    int interrupting_signal;
    std::string screen;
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
        interrupted_write = interruption.write.c_str();
        interrupting_signal = interruption.interrupting_signal;
        if (interruption.after != 0) {
            cut_write = interruption.write.c_str();
            cut_at = interruption.after;
        }
        if (SetConsoleTitleA("www.example.io") != 1)
            return 10;
        if (interruption.ending_signal != 0)
            raise(interruption.ending_signal);
        return 0;
    });
    EXPECT_EQ(seen.screen, interruption.screen);
    EXPECT_EQ(seen.status, interruption.status);
}

const std::string whole_run = saved + titled + restored;

// A held signal is delivered once the sequence is done, with the action it
// then has: the handler, which puts the title back if that is still to do,
// or the default, which ends the run, losing nothing. Of two pending signals
// the lower-numbered comes first.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Interrupted, Restore, testing::Values(
    Interruption{"SignalInTheSignalsRestore",      restored, 0, SIGINT,  SIGTERM, whole_run, -100 - SIGINT},
    Interruption{"LowerSignalInTheSignalsRestore", restored, 0, SIGTERM, SIGINT,  whole_run, -100 - SIGINT},
    Interruption{"SignalInTheExitsRestore",        restored, 0, 0,       SIGTERM, whole_run, -100 - SIGTERM},
    Interruption{"SameSignalAgain",                restored, 0, SIGHUP,  SIGHUP,  whole_run, -100 - SIGHUP},
    // Before the handlers are there: the signal waits for them, and for the title.
    Interruption{"SignalRightAfterTheSave",        saved,    0, 0,       SIGTERM, whole_run, -100 - SIGTERM},
    Interruption{"SignalInTheMiddleOfTheTitle",    titled,   9, 0,       SIGTERM, whole_run, -100 - SIGTERM}),
    name_of<Interruption>);
// clang-format on

// A write the terminal takes only part of (its output queue all but full),
// the next one finding it full, at every offset inside each sequence: the
// rest follows before anything else, so that the terminal gets each sequence
// whole, and nothing the program or the shell writes next lands inside one.
struct Cut {
    std::string name;
    std::string sequence;
    std::size_t at;
    int ending_signal; // 0: the run ends by exit
};

void PrintTo(const Cut &cut, std::ostream *os)
{
    *os << cut.name;
}

std::vector<Cut> every_cut()
{
    const std::pair<const char *, std::string> sequences[] = {
        {"Save", saved}, {"Title", titled}, {"Restore", restored}};
    std::vector<Cut> cuts;
    for (const auto &[name, sequence] : sequences)
        for (std::size_t at = 1; at < sequence.size(); ++at)
            for (const int ending_signal : {0, SIGTERM})
                cuts.push_back(
                    {name + std::to_string(at) + (ending_signal == 0 ? "AtExit" : "BySignal"),
                     sequence, at, ending_signal});
    return cuts;
}

class ShortWrite : public testing::TestWithParam<Cut> {};

TEST_P(ShortWrite, IsFinished)
{
    const Cut cut = GetParam();
    const Seen seen = in_terminal([&] {
        cut_write = cut.sequence.c_str();
        cut_at = cut.at;
        full_after = 1;
        const int set = SetConsoleTitleA("www.example.io");
        if (cut.ending_signal != 0)
            raise(cut.ending_signal);
        return set;
    });
    EXPECT_EQ(seen.screen, whole_run);
    EXPECT_EQ(seen.status, cut.ending_signal == 0 ? 1 : -100 - cut.ending_signal);
}

INSTANTIATE_TEST_SUITE_P(EveryOffset, ShortWrite, testing::ValuesIn(every_cut()), name_of<Cut>);

// A terminal that stops taking output: at once (paused with Ctrl-S), or in
// the middle of a sequence and then for good, as a hung one does. Of a
// sequence it takes nothing of, it is sent nothing, and a later title can
// still go. Left with part of one, the layer waits a second for it to take
// the rest, then writes nothing more to it, even once it takes output again,
// and the run goes on.
struct Stop {
    const char *name;
    std::string sequence; // the write it stops in
    std::size_t taken;    // what it takes of that one
    bool for_good;        // false: it takes output again after refusing that one
    int ending_signal;    // 0: the run ends by exit
    std::string screen;
    int status; // as Seen has it: ten times what the first title call returned, plus the second
};

void PrintTo(const Stop &stop, std::ostream *os)
{
    *os << stop.name;
}

class StoppedTerminal : public testing::TestWithParam<Stop> {};

TEST_P(StoppedTerminal, HoldsNothingUp)
{
    const Stop stop = GetParam();
    const Seen seen = in_terminal([&] {
        cut_write = stop.sequence.c_str();
        cut_at = stop.taken;
        full_after = stop.for_good ? -1 : 0;
        const int first = SetConsoleTitleA("www.example.io");
        full_for = 0; // the terminal takes output again
        const int second = SetConsoleTitleA("two");
        if (stop.ending_signal != 0)
            raise(stop.ending_signal);
        return first * 10 + second;
    });
    EXPECT_EQ(seen.screen, stop.screen);
    EXPECT_EQ(seen.status, stop.status);
}

const std::string two = "\033]0;two\a";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Stops, StoppedTerminal, testing::Values(
    Stop{"SavePaused",            saved,    0, false, 0,       saved + two + restored,      1},
    Stop{"TitlePaused",           titled,   0, false, 0,       saved + two + restored,      1},
    Stop{"RestorePaused",         restored, 0, false, 0,       saved + titled + two,        11},
    Stop{"RestorePausedBySignal", restored, 0, false, SIGTERM, saved + titled + two,        -100 - SIGTERM},
    Stop{"SaveStuck",             saved,    3, true,  0,       saved.substr(0, 3),          0},
    Stop{"TitleStuck",            titled,   9, true,  0,       saved + titled.substr(0, 9), 0},
    Stop{"RestoreStuck",          restored, 3, true,  0,       saved + titled + two + restored.substr(0, 3), 11},
    Stop{"RestoreStuckBySignal",  restored, 3, true,  SIGTERM, saved + titled + two + restored.substr(0, 3),
         -100 - SIGTERM}),
    name_of<Stop>);
// clang-format on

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

} // namespace
