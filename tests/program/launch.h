// Starts the program under test the way a user's shell, script or service
// would, and collects what it gives back.
#ifndef INDIRECTION_TESTS_LAUNCH_H
#define INDIRECTION_TESTS_LAUNCH_H

#include <cstddef>
#include <string>
#include <vector>

// Which build is under test: given on the test binary's command line, so that
// one suite checks the native program and the Windows exe alike.
struct Target {
    std::string program;
    std::vector<std::string> emulator; // e.g. {"env", ..., "wine"}; empty to run directly
    std::string eol;                   // the line end the program writes
    bool windows = false;
    std::string windows_parent; // a Windows program that starts it as Windows parents do
};

Target &target();

enum class Output {
    file,        // a regular file
    pipe,        // a pipe, read as it comes
    packet_pipe, // a pipe that keeps each write apart, so writes can be counted
    gone_reader, // a pipe whose reader has already closed its end
    full_pipe,   // a pipe already full, never read: the first write blocks
    full,        // /dev/full: every write fails with ENOSPC
    closed,      // no descriptor 1 at all
    terminal,    // the pseudo-terminal it was started on (needs Launch::pty)
};

struct Launch {
    std::vector<std::string> args;
    Output out = Output::file;
    bool empty_environment = false;
    bool close_stdin = false;
    bool close_stderr = false;
    bool pty = false;           // a pseudo-terminal as controlling terminal, stdin and stderr
    bool background = false;    // with pty: a job the shell put in the background
    bool from_a_script = false; // in its parent's process group, not its own
    bool tostop = false;        // with pty: the terminal stops background jobs that write to it
    bool paused = false;        // with pty: output stopped, as Ctrl-S stops it
    // Detach it from any controlling terminal. Without a pty it never has
    // one, so that no run can reach the terminal the tests are run from.
    bool new_session = false;
    // Signals the parent leaves ignored; every other one is at its default.
    std::vector<int> ignored_signals;
    // With Output::file: the most the file may grow to (RLIMIT_FSIZE), so
    // that a write past it fails, or raises SIGXFSZ where that is not
    // ignored; 0 for no limit.
    std::size_t file_size_limit = 0;
    // TERM as the program sees it; nullptr for none at all.
    const char *term = "xterm-256color";
    // What else the terminal sets in its shell, as NAME=value: xterm's mark,
    // without which an xterm-256color could be any terminal.
    std::vector<const char *> terminal_sets = {"XTERM_VERSION=XTerm(379)"};
    // A signal to send once the terminal has had a title's closing BEL, while
    // the program is held on a full stdout; 0 for none.
    int signal_after_title = 0;
    // A signal to send a tenth of a second after the start, however far the
    // program got; 0 for none.
    int signal_after_a_moment = 0;
    // The most the run may take, in seconds, where less than the usual bound
    // shows the fault; 0 for the usual.
    int seconds_allowed = 0;
};

struct Result {
    int status = -1;                 // exit status, or -1 if it did not exit normally
                                     // (a background job stopped by signal N: 128 + N)
    int signal = 0;                  // the signal that ended it, if one did
    std::string out;                 // what reached standard output
    std::vector<std::string> writes; // with Output::packet_pipe, one entry per write
    std::string err;                 // what reached standard error, when not a terminal
    std::string screen;              // with a pty, everything the terminal received
};

// Runs the program under test, or another program through the same emulator,
// in the same environment whoever runs the tests: TERM as the launch says,
// LC_ALL=C, umask 022, no core files, every signal at its default but those
// the launch ignores, no controlling terminal unless the launch gives it a
// pty. A run still going after a few seconds is killed, and the test fails
// saying so.
Result run(const Launch &launch, const std::string &program = target().program);

#endif
