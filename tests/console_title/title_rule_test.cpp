// The rule of which terminals get a title, tried on the environments that
// terminals give their shells; no terminal is needed.
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "title_rule.h"

namespace {

// What a terminal sets in its shell, TERM and its own variables, says
// whether it can put an old title back; those that cannot, and those not
// shown to, get nothing. Each row is an environment as a program finds it:
// a terminal's as measured in its shell (Debian 12's versions), or what
// reaches a program through ssh, sudo, a multiplexer, an editor or a
// terminal started from another.
struct Environment {
    const char *name;
    std::vector<const char *> entries; // NAME=value, in environ's order
    bool takes_a_title;
};

void PrintTo(const Environment &environment, std::ostream *os)
{
    *os << environment.name;
}

class Rule : public testing::TestWithParam<Environment> {};

TEST_P(Rule, GivesTheTitleOnlyToATerminalThatKeepsAStack)
{
    std::vector<const char *> environment = GetParam().entries;
    environment.push_back(nullptr);
    EXPECT_EQ(keeps_a_title_stack(environment.data()), GetParam().takes_a_title);
}

// What some terminals set, as rows share it: a pane of tmux 3.3a, a window
// of GNU screen 4.9, a pane of Zellij as its documentation gives it (it
// keeps the outer terminal's TERM and marks), xterm 379, and VTE's
// terminals (VTE 0.70).
const std::vector<const char *> tmux_pane = {"TMUX=/tmp/tmux-0/default,5383,0", "TMUX_PANE=%0",
                                             "TERM_PROGRAM=tmux", "TERM_PROGRAM_VERSION=3.3a"};
const std::vector<const char *> screen = {"STY=5394.pts-0.host", "WINDOW=0"};
const std::vector<const char *> zellij = {"ZELLIJ=0", "ZELLIJ_SESSION_NAME=bright-owl",
                                          "ZELLIJ_PANE_ID=0"};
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

// xterm, as xterm sets it, then with one more mark.
std::vector<const char *> in_xterm(const char *mark)
{
    return sets({{"TERM=xterm"}, xterm, {mark}});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Environments, Rule, testing::Values(
    // The terminals that keep a stack, as each sets its shell.
    Environment{"Xterm",             sets({{"TERM=xterm"}, xterm}),                       true},
    Environment{"Sakura",            sets({{"TERM=xterm-256color"}, vte, {"WINDOWID=2097155"}}), true},
    Environment{"GnomeTerminal",     sets({{"TERM=xterm-256color"}, vte, {"GNOME_TERMINAL_SERVICE=:1.3",
        "GNOME_TERMINAL_SCREEN=/org/gnome/Terminal/screen/f30d0054"}}),                   true},
    Environment{"XfceTerminal",      sets({{"TERM=xterm-256color"}, vte, {"WINDOWID=2097155"}}), true},
    Environment{"LxTerminal",        sets({{"TERM=xterm-256color"}, vte}),                true},
    Environment{"Terminator",        sets({{"TERM=xterm-256color"}, vte, {"TERMINATOR_UUID=urn:uuid:086e"}}), true},
    Environment{"Tilix",             sets({{"TERM=xterm-256color"}, vte, {"TILIX_ID=3e697afd-5f00"}}), true},
    Environment{"Terminology",       {"TERM=xterm-256color", "TERMINOLOGY=1", "TERM_PROGRAM=terminology",
        "TERM_PROGRAM_VERSION=1.13.0", "XTERM_256_COLORS=1", "WINDOWID=2097154"},         true},
    Environment{"Kitty",             {"TERM=xterm-kitty", "KITTY_WINDOW_ID=1", "KITTY_PID=9525",
        "TERMINFO=/usr/lib/kitty/terminfo", "COLORTERM=truecolor", "WINDOWID=2097164"},   true},
    Environment{"Alacritty",         {"TERM=alacritty", "ALACRITTY_WINDOW_ID=2097159",
        "ALACRITTY_LOG=/tmp/Alacritty-7821.log", "ALACRITTY_SOCKET=/tmp/Alacritty-:0-7821.sock",
        "COLORTERM=truecolor", "WINDOWID=2097159"},                                       true},
    // Alacritty and mlterm call themselves xterm-256color where their
    // terminfo entries (ncurses-term) are missing.
    Environment{"AlacrittyAsXterm",  {"TERM=xterm-256color", "ALACRITTY_WINDOW_ID=2097159",
        "ALACRITTY_LOG=/tmp/Alacritty-7821.log", "COLORTERM=truecolor"},                  true},
    Environment{"Mlterm",            {"TERM=mlterm", "MLTERM=3.9.0", "WINDOWID=2097168"}, true},
    Environment{"MltermAsXterm",     {"TERM=xterm-256color", "MLTERM=3.9.0", "WINDOWID=2097168"}, true},
    Environment{"Foot",              {"TERM=foot", "COLORTERM=truecolor", "WAYLAND_DISPLAY=wayland-1"}, true},
    Environment{"FootExtra",         {"TERM=foot-extra", "COLORTERM=truecolor"},          true},
    Environment{"Tmux",              sets({{"TERM=tmux-256color"}, tmux_pane}),           true},
    Environment{"TmuxPaneAsScreen",  sets({{"TERM=screen-256color"}, tmux_pane}),         true},
    Environment{"TmuxPaneOverXterm", sets({{"TERM=screen.xterm-256color"}, tmux_pane}),   true},
    Environment{"TmuxPaneAsXterm",   sets({{"TERM=xterm-256color"}, tmux_pane}),          true},
    // Started in xterm: the panes inherit its marks.
    Environment{"TmuxInXterm",       sets({{"TERM=tmux-256color"}, xterm, tmux_pane}),    true},

    // The terminals that keep none, as each sets its shell.
    Environment{"RxvtUnicode",       {"TERM=rxvt-unicode-256color", "COLORTERM=rxvt-xpm",
        "COLORFGBG=0;default;15", "WINDOWID=2097162"},                                    false},
    Environment{"St",                {"TERM=st-256color", "WINDOWID=2097157"},            false},
    Environment{"Screen",            sets({{"TERM=screen"}, screen}),                     false},
    Environment{"ScreenOverXterm",   sets({{"TERM=screen.xterm-256color"}, screen}),      false},
    // `term xterm-256color` in ~/.screenrc, a common line, in an xterm.
    Environment{"ScreenAsXterm",     sets({{"TERM=xterm-256color"}, xterm, screen}),      false},
    Environment{"Qterminal",         {"TERM=xterm-256color", "WINDOWID=0", "COLORTERM=truecolor",
        "COLORFGBG=15;0"},                                                                false},
    Environment{"Zutty",             {"TERM=xterm-256color", "ZUTTY_VERSION=0.14-DEBUG",
        "WINDOWID=4194306"},                                                              false},
    Environment{"CoolRetroTerm",     {"TERM=xterm", "WINDOWID=0", "COLORTERM=truecolor",
        "QSG_RENDER_LOOP=threaded"},                                                      false},
    // With a profile whose tab title shows the program's title (%w).
    Environment{"Konsole",           {"TERM=xterm-256color", "KONSOLE_VERSION=221203",
        "KONSOLE_DBUS_SESSION=/Sessions/1", "COLORTERM=truecolor", "WINDOWID=2097159"},   false},
    // rxvt-unicode told to call itself xterm (its termName resource).
    Environment{"RxvtUnicodeAsXterm", {"TERM=xterm-256color", "COLORTERM=rxvt-xpm",
        "WINDOWID=2097162"},                                                              false},
    // A Zellij pane, whose title stack puts nothing back on a fresh pane,
    // inside terminals whose own TERM and marks would take a title.
    Environment{"ZellijInXterm",     sets({{"TERM=xterm"}, xterm, zellij}),               false},
    Environment{"ZellijInKitty",     sets({{"TERM=xterm-kitty", "KITTY_WINDOW_ID=1"}, zellij}), false},
    Environment{"ZellijInFoot",      sets({{"TERM=foot"}, zellij}),                       false},

    // TERM alone, as ssh and sudo pass it: a TERM of the xterm family cannot
    // say which terminal it is, one that names a terminal still does, and
    // those of the terminals that keep none name no title.
    Environment{"SshFromGnomeTerminal", {"TERM=xterm-256color", "SSH_TTY=/dev/pts/1"},    false},
    Environment{"SudoInXterm",       {"TERM=xterm", "SUDO_USER=user", "SUDO_UID=1000"},   false},
    Environment{"SshFromKitty",      {"TERM=xterm-kitty", "SSH_TTY=/dev/pts/1"},          true},
    Environment{"SshFromAlacritty",  {"TERM=alacritty", "SSH_TTY=/dev/pts/1"},            true},
    Environment{"SshFromMlterm",     {"TERM=mlterm", "SSH_TTY=/dev/pts/1"},               true},
    Environment{"SshFromFoot",       {"TERM=foot", "SSH_TTY=/dev/pts/1"},                 true},
    Environment{"SshFromTmux",       {"TERM=tmux-256color", "SSH_TTY=/dev/pts/1"},        true},
    Environment{"SshFromRxvtUnicode", {"TERM=rxvt-unicode-256color", "SSH_TTY=/dev/pts/1"}, false},
    Environment{"SshFromSt",         {"TERM=st-256color", "SSH_TTY=/dev/pts/1"},          false},
    Environment{"SshFromScreen",     {"TERM=screen", "SSH_TTY=/dev/pts/1"},               false},
    Environment{"SshFromKonsole",    {"TERM=konsole-256color", "SSH_TTY=/dev/pts/1"},     false},

    // A terminal started from another inherits that one's marks.
    Environment{"ZuttyFromXterm",    sets({{"TERM=xterm-256color"}, xterm, {"ZUTTY_VERSION=0.14"}}), false},
    Environment{"QterminalFromSakura", sets({{"TERM=xterm-256color"}, vte, {"WINDOWID=0"}}), false},
    Environment{"KonsoleFromGnomeTerminal", sets({{"TERM=xterm-256color"}, vte,
        {"KONSOLE_VERSION=221203"}}),                                                     false},
    Environment{"RxvtUnicodeAsXtermFromXterm", sets({{"TERM=xterm-256color"}, xterm,
        {"COLORTERM=rxvt-xpm", "WINDOWID=2097162"}}),                                     false},
    // The safe mistake: xterm started from Konsole or from VS Code.
    Environment{"XtermFromKonsole",  in_xterm("KONSOLE_VERSION=221203"),                  false},
    Environment{"XtermFromVsCode",   in_xterm("TERM_PROGRAM=vscode"),                     false},
    // tmux in GNU screen, or screen in tmux: the inner one could be screen.
    Environment{"TmuxInScreen",      sets({{"TERM=tmux-256color"}, screen, tmux_pane}),   false},
    Environment{"ScreenInTmux",      sets({{"TERM=screen"}, tmux_pane, screen}),          false},
    // The terminals inside editors inherit the outer terminal's marks.
    Environment{"VimTerminal",       sets({{"TERM=xterm-256color"}, xterm, tmux_pane,
        {"VIM_TERMINAL=900", "VIMRUNTIME=/usr/share/vim/vim90"}}),                        false},
    Environment{"NeovimTerminal",    sets({{"TERM=xterm-256color"}, vte,
        {"NVIM=/run/user/1000/nvim.4242.0"}}),                                            false},
    Environment{"EmacsVterm",        sets({{"TERM=xterm-256color"}, vte, {"INSIDE_EMACS=vterm"}}), false},
    Environment{"EmacsTerm",         sets({{"TERM=eterm-color"}, xterm, {"INSIDE_EMACS=29.1,term:0.96"}}), false},
    // What the rule misses (docs/title.md): a terminal that sets no mark of
    // its own and calls itself xterm, started from one that keeps a stack,
    // inherits that one's mark and gets a title it may keep.
    Environment{"UnmarkedFromXterm", sets({{"TERM=xterm-256color"}, xterm}),              true},

    // Terminals not shown to keep one, however they call themselves.
    Environment{"WezTerm",           {"TERM=xterm-256color", "TERM_PROGRAM=WezTerm", "WEZTERM_PANE=0"}, false},
    Environment{"AppleTerminal",     {"TERM=xterm-256color", "TERM_PROGRAM=Apple_Terminal"}, false},
    Environment{"Iterm2",            {"TERM=xterm-256color", "TERM_PROGRAM=iTerm.app",
        "ITERM_SESSION_ID=w0t0p0"},                                                       false},
    Environment{"VsCode",            {"TERM=xterm-256color", "TERM_PROGRAM=vscode"},      false},
    Environment{"WeztermByTerm",     {"TERM=wezterm"},                                    false},

    // Each mark set, empty and absent. A mark of a terminal that keeps none
    // counts even empty, where its name alone says it...
    Environment{"EmptySty",          in_xterm("STY="),                                    false},
    Environment{"EmptyKonsoleVersion", in_xterm("KONSOLE_VERSION="),                      false},
    Environment{"EmptyZuttyVersion", in_xterm("ZUTTY_VERSION="),                          false},
    Environment{"EmptyZellij",       in_xterm("ZELLIJ="),                                 false},
    Environment{"EmptyInsideEmacs",  in_xterm("INSIDE_EMACS="),                           false},
    Environment{"EmptyVimTerminal",  in_xterm("VIM_TERMINAL="),                           false},
    Environment{"EmptyNvim",         in_xterm("NVIM="),                                   false},
    Environment{"EmptyTermProgram",  in_xterm("TERM_PROGRAM="),                           false},
    // ... and where its value says it, only with that value.
    Environment{"EmptyWindowId",     in_xterm("WINDOWID="),                               true},
    Environment{"WindowIdZeroOnly",  in_xterm("WINDOWID=00"),                             true},
    Environment{"EmptyColorterm",    in_xterm("COLORTERM="),                              true},
    Environment{"ColortermRxvt",     in_xterm("COLORTERM=rxvt"),                          false},
    Environment{"ColortermNotQuiteRxvt", in_xterm("COLORTERM=rxv"),                       true},
    Environment{"TermProgramTmuxLookalike", in_xterm("TERM_PROGRAM=tmuxx"),               false},
    // A mark of one that keeps a stack must hold something; a window id is
    // no mark.
    Environment{"EmptyXtermVersion", {"TERM=xterm", "XTERM_VERSION="},                    false},
    Environment{"EmptyVteVersion",   {"TERM=xterm-256color", "VTE_VERSION="},             false},
    Environment{"KittyAsXterm",      {"TERM=xterm-256color", "KITTY_WINDOW_ID=1"},        true},
    Environment{"EmptyKittyWindowId", {"TERM=xterm-256color", "KITTY_WINDOW_ID="},        false},
    Environment{"TerminologyAsXterm", {"TERM=xterm-256color", "TERMINOLOGY=1"},           true},
    Environment{"EmptyTerminology",  {"TERM=xterm-256color", "TERMINOLOGY="},             false},
    Environment{"AlacrittyWindowIdAlone", {"TERM=xterm-256color", "ALACRITTY_WINDOW_ID=2097159"}, true},
    Environment{"EmptyAlacrittyWindowId", {"TERM=xterm-256color", "ALACRITTY_WINDOW_ID="}, false},
    Environment{"AlacrittyLogAlone", {"TERM=xterm-256color", "ALACRITTY_LOG=/tmp/Alacritty-7821.log"}, true},
    Environment{"EmptyAlacrittyLog", {"TERM=xterm-256color", "ALACRITTY_LOG="},           false},
    Environment{"EmptyMlterm",       {"TERM=xterm-256color", "MLTERM="},                  false},
    Environment{"EmptyPaneMark",     {"TERM=screen", "TMUX="},                            false},
    Environment{"EmptyPaneMarkWithXterm", {"TERM=xterm-256color", "TMUX="},               false},
    Environment{"ScreenUnmarked",    {"TERM=screen"},                                     false},
    Environment{"XtermUnmarked",     {"TERM=xterm-256color"},                             false},
    Environment{"WindowIdAlone",     {"TERM=xterm-256color", "WINDOWID=2097155"},         false},

    // How an environment is read: TERM given twice counts as getenv reads
    // it, the first; a name is the whole of what stands before '='.
    Environment{"TermTwiceXtermFirst", {"TERM=xterm", "XTERM_VERSION=XTerm(379)", "TERM=dumb"}, true},
    Environment{"TermTwiceDumbFirst", {"TERM=dumb", "XTERM_VERSION=XTerm(379)", "TERM=xterm"}, false},
    Environment{"TermWithoutEquals", {"TERM", "XTERM_VERSION=XTerm(379)"},                false},
    Environment{"LongerName",        {"TERMINAL=xterm", "XTERM_VERSION=XTerm(379)"},      false},
    Environment{"MarkInALongerName", in_xterm("STYLE=plain"),                             true},
    Environment{"NoEnvironment",     {},                                                  false},

    // No TERM, or one that names no terminal with a stack.
    Environment{"Unset",             xterm,                                               false},
    Environment{"Empty",             {"TERM="},                                           false},
    Environment{"Dumb",              {"TERM=dumb"},                                       false},
    Environment{"LinuxConsole",      {"TERM=linux"},                                      false},
    Environment{"Vt100",             {"TERM=vt100"},                                      false},
    // TERM is read by its first word, up to the first '-' or '.', which
    // must be a family's name whole: ncurses' entries for the old mlterms
    // 2 and 3 are other words.
    Environment{"MltermWithColours", {"TERM=mlterm-256color"},                            true},
    Environment{"XtermJsInXterm",    sets({{"TERM=xterm.js"}, xterm}),                    true},
    Environment{"Mlterm2",           {"TERM=mlterm2", "MLTERM=2.9.4"},                    false},
    Environment{"Mlterm3",           {"TERM=mlterm3", "MLTERM=3.9.0"},                    false},
    Environment{"XtermLookalike",    sets({{"TERM=xtermish"}, xterm}),                    false},
    Environment{"TmuxLookalike",     {"TERM=tmuxx"},                                      false},
    Environment{"FootLookalike",     {"TERM=footman"},                                    false},
    Environment{"KittyLookalike",    {"TERM=xterm-kittyish"},                             false}),
    [](const testing::TestParamInfo<Environment> &tested) { return std::string(tested.param.name); });
// clang-format on

} // namespace
