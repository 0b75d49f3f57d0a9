// The harness's own promises: a child's environment is the one its test
// gives it, whatever terminal the tests are run from (none of that
// terminal's variables reach it, neither those the title rule reads nor
// those it does not), and a child's terminal behaves as its test asks.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "child.h"
#include "tables.h"

extern char **environ;

namespace {

struct Caller {
    const char *name;
    std::vector<std::pair<const char *, const char *>> variables; // what its terminal set
};

void PrintTo(const Caller &caller, std::ostream *os)
{
    *os << caller.name;
}

// Sets the caller's variables in this process for as long as it lives, then
// puts back what was there.
class AsCalledFrom {
  public:
    explicit AsCalledFrom(const Caller &caller)
    {
        for (const auto &[name, value] : caller.variables) {
            const char *before = std::getenv(name);
            saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
            setenv(name, value, 1);
        }
    }
    ~AsCalledFrom()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    AsCalledFrom(const AsCalledFrom &) = delete;
    AsCalledFrom &operator=(const AsCalledFrom &) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::vector<std::string> sorted_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

int print_environment()
{
    for (char **variable = environ; *variable != nullptr; ++variable)
        std::printf("%s\n", *variable);
    return 0;
}

class FromATerminal : public testing::TestWithParam<Caller> {};

// Each child the harness starts, a body on a pty or a program on pipes,
// for a test's terminal that is an xterm and for one with no TERM at all.
TEST_P(FromATerminal, LeavesItsChildrenOnlyWhatTheirTestGives)
{
    const AsCalledFrom caller(GetParam());
    const std::pair<const char *, std::vector<const char *>> terminals[] = {
        {"xterm-256color", {"XTERM_VERSION=XTerm(379)"}}, {nullptr, {}}};
    for (const auto &[term, marks] : terminals) {
        Child body;
        body.body = print_environment;
        body.pty = true;
        body.out = Output::pipe;
        body.environment = environment_of(term, marks);
        Child program;
        program.argv = {"env"};
        program.environment = body.environment;
        std::vector<std::string> expected = body.environment;
        std::sort(expected.begin(), expected.end());
        for (const Child &child : {body, program}) {
            const Ended ended = run(child);
            EXPECT_EQ(ended.status, 0);
            EXPECT_EQ(sorted_lines(ended.out), expected)
                << (child.body ? "a body" : "a program") << ", TERM " << (term ? term : "unset");
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Callers, FromATerminal, testing::Values(
    // Terminals the title rule knows, by marks that would change its answer.
    Caller{"Konsole",    {{"TERM", "xterm-256color"}, {"KONSOLE_VERSION", "230804"},
                          {"COLORTERM", "truecolor"}}},
    Caller{"Screen",     {{"TERM", "screen"}, {"STY", "1234.pts-0.host"}}},
    Caller{"Tmux",       {{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-1000/default,1,0"},
                          {"TERM_PROGRAM", "tmux"}}},
    Caller{"Rxvt",       {{"TERM", "rxvt-unicode-256color"}, {"COLORTERM", "rxvt-xpm"}}},
    Caller{"VsCode",     {{"TERM_PROGRAM", "vscode"}, {"TERM_PROGRAM_VERSION", "1.85.1"}}},
    Caller{"Emacs",      {{"INSIDE_EMACS", "29.1,vterm"}}},
    Caller{"Neovim",     {{"NVIM", "/run/user/1000/nvim.1.0"}, {"VIM_TERMINAL", "900"}}},
    Caller{"Vte",        {{"VTE_VERSION", "7600"}, {"WINDOWID", "0"}}},
    // And those it does not know.
    Caller{"WezTerm",    {{"TERM_PROGRAM", "WezTerm"}, {"WEZTERM_PANE", "0"},
                          {"WEZTERM_EXECUTABLE", "/usr/bin/wezterm-gui"}}},
    Caller{"Ghostty",    {{"TERM", "xterm-ghostty"}, {"TERM_PROGRAM", "ghostty"},
                          {"GHOSTTY_RESOURCES_DIR", "/usr/share/ghostty"}}},
    Caller{"WindowsTerminal", {{"WT_SESSION", "b5c4e6d2-9a77-4a8e-9d0c-3c1f0e2b7a41"},
                               {"WT_PROFILE_ID", "{61c54bbd-c2c6-5271-96e7-009a87ff44bf}"}}},
    Caller{"AnyTermProgram",  {{"TERM_PROGRAM", "a terminal not yet written"}}},
    Caller{"ItsOwnLocale",    {{"LC_ALL", "de_DE.UTF-8"}, {"LANG", "de_DE.UTF-8"}}}),
    name_of<Caller>);
// clang-format on

// The terminal a child is given behaves as its test asks: tests of a job in
// the background or of a Ctrl-C hold only where it does.
struct Terminal {
    const char *name;
    Child child;
    int status;
    int signal;
    std::string screen;
};

void PrintTo(const Terminal &terminal, std::ostream *os)
{
    *os << terminal.name;
}

class OnATerminal : public testing::TestWithParam<Terminal> {};

TEST_P(OnATerminal, BehavesAsAsked)
{
    const Ended ended = run(GetParam().child);
    EXPECT_EQ(ended.status, GetParam().status);
    EXPECT_EQ(ended.signal, GetParam().signal);
    EXPECT_EQ(ended.screen, GetParam().screen);
}

int write_x()
{
    return write(STDOUT_FILENO, "x", 1) == 1 ? 0 : 1;
}

Child in_the_background(bool tostop)
{
    Child child;
    child.body = write_x;
    child.out = Output::terminal;
    child.pty = true;
    child.background = true;
    child.tostop = tostop;
    return child;
}

// Says it is ready, then reads the terminal: a Ctrl-C the terminal does not
// turn into SIGINT is read as a byte.
Child waiting_for_ctrl_c()
{
    Child child;
    child.body = [] {
        char typed = 0;
        if (write(STDOUT_FILENO, "ready", 5) != 5)
            return 1;
        return read(STDIN_FILENO, &typed, 1) == 1 ? typed : 2;
    };
    child.out = Output::terminal;
    child.pty = true;
    child.from = From::mark;
    child.mark = "ready";
    child.signal = SIGINT;
    child.ctrl_c = true;
    return child;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Asked, OnATerminal, testing::Values(
    // A background job stopped for writing shows as 128 + the stop signal.
    Terminal{"StoppingBackgroundWriters", in_the_background(true),  128 + SIGTTOU, 0, ""},
    Terminal{"LettingBackgroundWritersBe", in_the_background(false), 0,            0, "x"},
    Terminal{"SendingCtrlCToItsForegroundJob", waiting_for_ctrl_c(), -1,     SIGINT, "ready"}),
    name_of<Terminal>);
// clang-format on

} // namespace
