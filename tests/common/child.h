// Starts what a test runs, a program or a function of the test itself, in a
// child process left as a user's shell leaves what it starts, on a
// pseudo-terminal or on pipes, and collects what it gives back.
#ifndef INDIRECTION_TESTS_CHILD_H
#define INDIRECTION_TESTS_CHILD_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Where the child's standard output goes.
enum class Output {
    file,        // a regular file, read once the child has gone
    pipe,        // a pipe, read as it comes
    packet_pipe, // a pipe that keeps each write apart, so writes can be counted
    gone_reader, // a pipe whose reader has already closed its end
    full_pipe,   // a pipe already full, never read: the first write blocks
    full,        // /dev/full: every write fails with ENOSPC
    closed,      // no descriptor 1 at all
    terminal,    // the pseudo-terminal it was started on (needs pty)
};

// The moment a run's timed events count from.
enum class From {
    start,
    mark,   // the terminal's screen holding Child::mark
    output, // stdout's first bytes on the test's pipe
};

struct Child {
    // What runs: a program, looked up in the child's PATH, with its
    // arguments; or, where body is given, body in a fork of this process,
    // whose return leaves through exit(), so that exit handlers run.
    std::vector<std::string> argv;
    std::function<int()> body;
    // The child's whole environment, NAME=value each: nothing of this
    // process's own reaches it.
    std::vector<std::string> environment;

    Output out = Output::file;
    bool close_stdin = false;
    bool close_stderr = false;
    bool pty = false;           // a pseudo-terminal as controlling terminal, stdin and stderr
    bool tostop = false;        // with pty: the terminal stops background jobs that write to it
    bool paused = false;        // with pty: output stopped, as Ctrl-S stops it
    bool background = false;    // with pty: a job the shell put in the background
    bool from_a_script = false; // in its parent's process group, not its own
    // Detach it from any controlling terminal. Without a pty it never has
    // one, so that no run can reach the terminal the tests are run from.
    bool new_session = false;
    // Signals the parent leaves ignored; every other one is at its default.
    std::vector<int> ignored_signals;
    // With Output::file: the most the file may grow to (RLIMIT_FSIZE), so
    // that a write past it fails, or raises SIGXFSZ where that is not
    // ignored; 0 for no limit.
    std::size_t file_size_limit = 0;
    // A run still going after this many seconds is killed, and the test
    // fails saying so; 0 for the usual 5.
    int seconds_allowed = 0;

    // Timed events, each counted from one moment (from).
    From from = From::start;
    std::string mark;
    // Once the screen holds this, the test stops reading the terminal, so
    // that what the child writes fills the terminal's queue, until resumed.
    std::string stop_reading_at;
    // The terminal's output resumed, as Ctrl-Q resumes it, this long after
    // the moment (never, for -1); the test reads it again from then on.
    int resume_ms = -1;
    // A signal sent to the child, or to its whole process group, this long
    // after the moment; or, with ctrl_c, Ctrl-C typed on a terminal that
    // sends SIGINT to its foreground job.
    int signal = 0;
    int signal_ms = 0;
    bool signal_to_the_group = false;
    bool ctrl_c = false;
};

struct Ended {
    int status = -1;                 // exit status, or -1 if it did not exit normally
                                     // (a background job stopped by signal N: 128 + N)
    int signal = 0;                  // the signal that ended it, if one did
    std::string out;                 // what reached standard output, when not the terminal
    std::vector<std::string> writes; // with Output::packet_pipe, one entry per write
    std::string err;                 // what reached standard error, when not a terminal
    std::string screen;              // with a pty, everything the terminal received
    // With a signal: from sending it to the terminal's last user going.
    long long signal_to_end_ms = -1;
};

// Runs the child with every signal at its default but those it ignores,
// none blocked, umask 022, no core files, its environment as given, and no
// controlling terminal unless it has a pty.
Ended run(const Child &child);

// What a login shell gives every program it starts, whatever terminal it
// runs in: PATH and HOME, as this process has them, and LC_ALL=C; then the
// terminal's TERM (none, for nullptr) and the marks it sets in its shell
// (NAME=value).
std::vector<std::string> environment_of(const char *term, const std::vector<const char *> &marks);

#endif
