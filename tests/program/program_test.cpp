// What a user gets from the program in each way it can be started.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "launch.h"
#include "program_lines.h"
#include "tables.h"

namespace {

const std::string caption = "www.example.io";
const std::string title_set = "\033]0;" + caption + "\a";
const std::string title_saved = "\033[22;0t";
const std::string title_restored = "\033[23;0t";

std::string report(const std::string &eol = target().eol)
{
    return program_output(eol);
}

const std::string cannot_write = "indirection: cannot write to standard output: ";

std::string refusal(const std::string &reason)
{
    return cannot_write + reason + target().eol;
}

struct Condition {
    const char *name;
    Launch launch;
};

void PrintTo(const Condition &condition, std::ostream *os)
{
    *os << condition.name;
}

// ---------------------------------------------------------------------------
// Every way of starting it that should give exactly the three lines.

class Report : public testing::TestWithParam<Condition> {};

TEST_P(Report, WritesExactlyTheThreeLines)
{
    const Result result = run(GetParam().launch);
    EXPECT_EQ(result.out, report());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
}

using Flag = bool Launch::*;

Launch launch(Output out, std::vector<std::string> args = {},
              std::initializer_list<Flag> flags = {})
{
    Launch how;
    how.out = out;
    how.args = std::move(args);
    for (const Flag flag : flags)
        how.*flag = true;
    return how;
}

std::vector<std::string> many_args()
{
    std::vector<std::string> args;
    for (int i = 0; i < 1000; ++i)
        args.push_back("arg" + std::to_string(i));
    return args;
}

// Windows caps a whole command line at 32767 characters.
const std::string long_arg(30'000, 'x');

// clang-format off
INSTANTIATE_TEST_SUITE_P(Started, Report, testing::Values(
    Condition{"ToAFile",                   launch(Output::file)},
    Condition{"ToAPipe",                   launch(Output::pipe)},
    Condition{"WithOptionsItDoesNotHave",  launch(Output::pipe, {"--help", "-v", "--version"})},
    Condition{"WithOddArguments",          launch(Output::pipe, {"", " ", "*", "$HOME", "%PATH%",
                                                                 "\"", "a\nb", "--", "-"})},
    Condition{"WithManyArguments",         launch(Output::pipe, many_args())},
    Condition{"WithAVeryLongArgument",     launch(Output::pipe, {long_arg})},
    Condition{"WithAnEmptyEnvironment",    launch(Output::pipe, {}, {&Launch::empty_environment})},
    Condition{"WithNoControllingTerminal", launch(Output::pipe, {}, {&Launch::new_session})},
    Condition{"WithStdinAndStderrClosed",  launch(Output::file, {}, {&Launch::close_stdin,
                                                                     &Launch::close_stderr})}),
    name_of<Condition>);
// clang-format on

TEST(Report, IsTheSameOnEveryRun)
{
    const Result first = run(Launch{});
    const Result second = run(Launch{});
    EXPECT_EQ(first.out, report());
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(second.status, first.status);
}

// A reader on a pipe gets each line as soon as it ends: a packet pipe keeps
// every write apart, so the lines arriving one per write shows the flushes.
TEST(Report, ReachesAPipeOneLineAtATime)
{
    const Result result = run(launch(Output::packet_pipe));
    std::vector<std::string> expected;
    for (const std::string &line : program_lines())
        expected.push_back(line + target().eol);
    EXPECT_EQ(result.writes, expected);
    EXPECT_EQ(result.status, 0);
}

// ---------------------------------------------------------------------------
// Output that cannot be written must not pass for success.

struct Failure {
    const char *name;
    Launch launch;
    const char *reason;
    std::string out; // what stdout got before the failure, when it is a file
};

void PrintTo(const Failure &failure, std::ostream *os)
{
    *os << failure.name;
}

class WriteFailure : public testing::TestWithParam<Failure> {};

TEST_P(WriteFailure, ExitsOneWithTheReason)
{
    const Result result = run(GetParam().launch);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, refusal(GetParam().reason));
    EXPECT_EQ(result.out, GetParam().out);
}

// A file that takes the first two lines and not one byte more. Writing past
// it raises SIGXFSZ, which ends the program unless its parent ignores it.
Launch room_for_two_lines(bool sigxfsz_ignored = true)
{
    Launch how = launch(Output::file);
    how.file_size_limit = report().size() - (program_lines().back() + target().eol).size();
    if (sigxfsz_ignored)
        how.ignored_signals.push_back(SIGXFSZ);
    return how;
}

std::string first_two_lines()
{
    return report().substr(0, room_for_two_lines().file_size_limit);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Stdout, WriteFailure, testing::Values(
    Failure{"OnAFullDevice",       launch(Output::full),   "No space left on device", ""},
    Failure{"Closed",              launch(Output::closed), "Bad file descriptor",     ""},
    Failure{"FullAtTheLastLine",   room_for_two_lines(),   "File too large",          first_two_lines()}),
    name_of<Failure>);
// clang-format on

// With SIGXFSZ at its default, as a shell leaves it (`ulimit -f`), a file
// size limit ends the program as it does any classic tool: by the signal,
// with nothing on standard error.
TEST(WriteFailure, PastAFileSizeLimitWithSigxfszAtItsDefault)
{
    const Result result = run(room_for_two_lines(false));
    EXPECT_EQ(result.signal, SIGXFSZ);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, first_two_lines());
}

// A reader that has gone away ends a POSIX writer with SIGPIPE, as it does
// any classic tool in a pipeline. Windows has no such signal: the write fails
// like any other, with whatever reason the C runtime maps the pipe's error to.
TEST(WriteFailure, ToAPipeWhoseReaderHasGone)
{
    const Result result = run(launch(Output::gone_reader));
    if (target().windows) {
        EXPECT_EQ(result.status, 1);
        const std::string &err = result.err;
        EXPECT_EQ(err.rfind(cannot_write, 0), 0U) << err;
        EXPECT_GT(err.size(), cannot_write.size() + target().eol.size()) << err;
        EXPECT_EQ(err.substr(err.size() - target().eol.size()), target().eol) << err;
    } else {
        EXPECT_EQ(result.signal, SIGPIPE);
        EXPECT_EQ(result.err, "");
    }
}

// ---------------------------------------------------------------------------
// Under a terminal: the title, and the lines, each where it belongs.

Launch on_pty(Output out, const char *term = "xterm-256color")
{
    Launch how = launch(out, {}, {&Launch::pty});
    how.term = term;
    return how;
}

// The text a person would read on the terminal: Wine's console draws the
// lines with cursor movements in between, and spaces as moves to the right.
std::string visible(const std::string &screen)
{
    std::string text;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        if (screen.compare(i, 2, "\033]") == 0) {
            i = std::min(screen.find('\a', i), screen.size());
        } else if (screen.compare(i, 2, "\033[") == 0) {
            std::size_t end = i + 2;
            while (end < screen.size() && (screen[end] < 0x40 || screen[end] > 0x7e))
                ++end;
            if (end < screen.size() && screen[end] == 'C')
                text.append(
                    static_cast<std::size_t>(std::max(1, std::atoi(screen.c_str() + i + 2))), ' ');
            i = end;
        } else if (screen[i] != '\r') {
            text += screen[i];
        }
    }
    return text;
}

TEST(Terminal, ShowsTheTitleBeforeTheLines)
{
    const Result result = run(on_pty(Output::terminal));
    EXPECT_EQ(result.status, 0);
    if (!target().windows) {
        EXPECT_EQ(result.screen, title_saved + title_set + report() + title_restored);
        return;
    }
    const auto title = result.screen.find(title_set);
    ASSERT_NE(title, std::string::npos) << result.screen;
    EXPECT_EQ(visible(result.screen.substr(0, title)), "");
    EXPECT_EQ(visible(result.screen.substr(title)), report("\n"));
}

TEST(Terminal, KeepsTheTitleOutOfARedirectedStdout)
{
    const Result result = run(on_pty(Output::file));
    EXPECT_EQ(result.out, report());
    EXPECT_EQ(result.status, 0);
    if (target().windows) {
        EXPECT_NE(result.screen.find(title_set), std::string::npos) << result.screen;
        EXPECT_EQ(visible(result.screen), "") << result.screen;
    } else {
        EXPECT_EQ(result.screen, title_saved + title_set + title_restored);
    }
}

TEST(Terminal, GetsOnlyTheErrorWhenStdoutIsClosed)
{
    const Result result = run(on_pty(Output::closed));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(visible(result.screen), cannot_write + "Bad file descriptor\n") << result.screen;
}

// ---------------------------------------------------------------------------
// What a POSIX terminal gets, by what TERM names it and by how the run ends.
// POSIX builds only: under Wine, Wine's console decides what a terminal gets.

struct TerminalRun {
    const char *name;
    Launch launch;
    std::string screen; // everything the terminal got
    std::string out;    // what stdout got, when it is not the terminal
    int status;
    int signal;
};

void PrintTo(const TerminalRun &terminal_run, std::ostream *os)
{
    *os << terminal_run.name;
}

class PosixTerminal : public testing::TestWithParam<TerminalRun> {};

TEST_P(PosixTerminal, GetsExactlyThis)
{
    const Result result = run(GetParam().launch);
    EXPECT_EQ(result.screen, GetParam().screen);
    EXPECT_EQ(result.out, GetParam().out);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.signal, GetParam().signal);
}

Launch ignoring(int signal_number, Launch how)
{
    how.ignored_signals.push_back(signal_number);
    return how;
}

// Run by a script, in the script's process group: in the foreground, but
// not the leader of its group.
Launch from_a_script()
{
    Launch how = on_pty(Output::terminal);
    how.from_a_script = true;
    return how;
}

// A job the shell put in the background, its stdout to a file, on a
// terminal that does or does not stop background jobs that write to it.
Launch in_the_background(bool tostop)
{
    Launch how = on_pty(Output::file);
    how.background = true;
    how.tostop = tostop;
    return how;
}

// Held on a full stdout once the title is set, then sent the signal; a
// second is more than the restore and the ending take.
Launch ended_by(int signal_number)
{
    Launch how = on_pty(Output::full_pipe);
    how.from = From::mark;
    how.mark = "\a";
    how.signal = signal_number;
    how.seconds_allowed = 1;
    return how;
}

// On a terminal whose output is stopped (Ctrl-S), given a second where a
// run that never blocks takes a few milliseconds.
Launch paused(Output out)
{
    Launch how = on_pty(out);
    how.paused = true;
    how.seconds_allowed = 1;
    return how;
}

// Sent the signal a tenth of a second after the start, however far it got.
Launch paused_then_sent(int signal_number)
{
    Launch how = paused(Output::terminal);
    how.signal = signal_number;
    how.signal_ms = 100;
    return how;
}

const std::string titled = title_saved + title_set;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Started, PosixTerminal, testing::Values(
    // No title where the terminal would show its sequence as junk.
    TerminalRun{"Dumb",               on_pty(Output::terminal, "dumb"),    report("\n"), "", 0, 0},
    TerminalRun{"LinuxConsole",       on_pty(Output::terminal, "linux"),   report("\n"), "", 0, 0},
    TerminalRun{"EmptyTerm",          on_pty(Output::terminal, ""),        report("\n"), "", 0, 0},
    TerminalRun{"NoTerm",             on_pty(Output::terminal, nullptr),   report("\n"), "", 0, 0},
    TerminalRun{"DumbStdoutToAFile",  on_pty(Output::file, "dumb"),        "", report("\n"), 0, 0},
    TerminalRun{"Tmux",               on_pty(Output::terminal, "tmux-256color"),
                titled + report("\n") + title_restored, "", 0, 0},
    // A pipeline whose reader has gone, as in `indirection | head -1`: the old
    // title is back before SIGPIPE ends the program, as a pipeline expects.
    TerminalRun{"PipeReaderGone",     on_pty(Output::gone_reader),
                titled + title_restored, "", -1, SIGPIPE},
    // A parent that ignores SIGPIPE gets a failed write instead.
    TerminalRun{"PipeReaderGoneWithSigpipeIgnored",
                ignoring(SIGPIPE, on_pty(Output::gone_reader)),
                titled + cannot_write + "Broken pipe\n" + title_restored, "", 1, 0},
    // In the foreground, though not its group's leader: titled as usual.
    TerminalRun{"FromAScript",               from_a_script(),
                titled + report("\n") + title_restored, "", 0, 0},
    // A background job leaves the terminal to the one in front: it is never
    // stopped for a title, and never retitles the terminal under another.
    TerminalRun{"InTheBackground",           in_the_background(false), "", report("\n"), 0, 0},
    TerminalRun{"InTheBackgroundWithTostop", in_the_background(true),  "", report("\n"), 0, 0},
    // Ended by the user, a parent or the system, it puts the title back
    // once, then ends by that same signal.
    TerminalRun{"HungUp",          ended_by(SIGHUP),    titled + title_restored, "", -1, SIGHUP},
    TerminalRun{"Interrupted",     ended_by(SIGINT),    titled + title_restored, "", -1, SIGINT},
    TerminalRun{"Quit",            ended_by(SIGQUIT),   titled + title_restored, "", -1, SIGQUIT},
    TerminalRun{"Terminated",      ended_by(SIGTERM),   titled + title_restored, "", -1, SIGTERM},
    TerminalRun{"SentSigpipe",     ended_by(SIGPIPE),   titled + title_restored, "", -1, SIGPIPE},
    TerminalRun{"AlarmClock",      ended_by(SIGALRM),   titled + title_restored, "", -1, SIGALRM},
    TerminalRun{"User1",           ended_by(SIGUSR1),   titled + title_restored, "", -1, SIGUSR1},
    TerminalRun{"User2",           ended_by(SIGUSR2),   titled + title_restored, "", -1, SIGUSR2},
    TerminalRun{"OutOfCpuTime",    ended_by(SIGXCPU),   titled + title_restored, "", -1, SIGXCPU},
    TerminalRun{"FileTooLarge",    ended_by(SIGXFSZ),   titled + title_restored, "", -1, SIGXFSZ},
    TerminalRun{"VirtualTimer",    ended_by(SIGVTALRM), titled + title_restored, "", -1, SIGVTALRM},
    TerminalRun{"ProfilingTimer",  ended_by(SIGPROF),   titled + title_restored, "", -1, SIGPROF},
    TerminalRun{"PowerFailure",    ended_by(SIGPWR),    titled + title_restored, "", -1, SIGPWR},
    TerminalRun{"InputPossible",   ended_by(SIGIO),     titled + title_restored, "", -1, SIGIO},
    TerminalRun{"StackFault",      ended_by(SIGSTKFLT), titled + title_restored, "", -1, SIGSTKFLT},
    TerminalRun{"FirstRealTime",   ended_by(SIGRTMIN),  titled + title_restored, "", -1, SIGRTMIN},
    TerminalRun{"LastRealTime",    ended_by(SIGRTMAX),  titled + title_restored, "", -1, SIGRTMAX},
    // A paused terminal can take no title now, so it gets none: the program
    // is never held for one, and a signal ends it at once; its lines, when
    // they go elsewhere, are written as always.
    TerminalRun{"PausedThenTerminated",  paused_then_sent(SIGTERM), "", "", -1, SIGTERM},
    TerminalRun{"PausedStdoutToAFile",   paused(Output::file),      "", report("\n"), 0, 0}),
    name_of<TerminalRun>);
// clang-format on

// ---------------------------------------------------------------------------
// Started by a Windows parent, as Windows itself starts programs. Windows
// builds only: the launcher is a Windows program.

struct WindowsStart {
    const char *name;
    const char *mode; // how the launcher starts it
    std::string out;  // our stdout: what the program's stdout got, or its console's screen
    int status;
    std::string err;
};

void PrintTo(const WindowsStart &start, std::ostream *os)
{
    *os << start.name;
}

// Wine shows the host's root directory as drive Z:.
std::string windows_path(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

class WindowsParent : public testing::TestWithParam<WindowsStart> {};

TEST_P(WindowsParent, GetsWhatTheProgramGave)
{
    ASSERT_FALSE(target().windows_parent.empty()) << "needs --windows-parent=LAUNCHER";
    const Result result =
        run(launch(Output::pipe, {GetParam().mode, windows_path(target().program)}),
            target().windows_parent);
    EXPECT_EQ(result.out, GetParam().out);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.err, GetParam().err);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Started, WindowsParent, testing::Values(
    // As a service or a GUI program starts it, stdout and stderr to files; the
    // title call finds no console and changes nothing.
    WindowsStart{"WithNoConsoleAtAll",        "detached",       report("\r\n"), 0, ""},
    // As a double-click does: a console made for it, which then shows the lines.
    WindowsStart{"InANewConsole",             "new-console",    report("\n"),    0, ""},
    WindowsStart{"WithAnInvalidStdoutHandle", "invalid-stdout", "",             1,
                 cannot_write + "Bad file descriptor\r\n"}),
    name_of<WindowsStart>);
// clang-format on

} // namespace

int main(int argc, char **argv)
{
    // Keep 0, 1 and 2 taken, so that no descriptor opened here for a run can
    // land on a standard stream's number (CI may start us without stdin).
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0)
            open("/dev/null", O_RDWR);

    // The target first: the tables below are made from it when GoogleTest
    // starts, and rows such as a file with room for two lines need its line end.
    Target &t = target();
    t.eol = "\n";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = arg.substr(arg.find('=') + 1);
        if (arg.rfind("--gtest_", 0) == 0)
            continue;
        if (arg.rfind("--program=", 0) == 0)
            t.program = value;
        else if (arg.rfind("--emulator=", 0) == 0)
            t.emulator.push_back(value);
        else if (arg == "--eol=crlf")
            t.eol = "\r\n";
        else if (arg == "--eol=lf")
            t.eol = "\n";
        else if (arg == "--platform=windows")
            t.windows = true;
        else if (arg.rfind("--windows-parent=", 0) == 0)
            t.windows_parent = value;
        else if (arg != "--platform=posix") {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            return 2;
        }
    }
    testing::InitGoogleTest(&argc, argv);
    if (t.program.empty() && !GTEST_FLAG_GET(list_tests)) {
        std::fprintf(stderr,
                     "usage: %s --program=PATH [--emulator=WORD]... "
                     "[--eol=lf|crlf] [--platform=posix|windows] [--windows-parent=PATH]\n",
                     argv[0]);
        return 2;
    }
    return RUN_ALL_TESTS();
}
