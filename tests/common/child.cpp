#include "child.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// An unnamed file that vanishes when closed; the child writes through a
// duplicate of its descriptor and the parent reads it back afterwards.
struct Capture {
    std::FILE *file = std::tmpfile();

    Capture()
    {
        if (file == nullptr)
            fail("tmpfile");
        fcntl(fd(), F_SETFD, FD_CLOEXEC);
    }
    ~Capture() { std::fclose(file); }
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    int fd() const { return fileno(file); }

    std::string contents() const
    {
        std::string text;
        char buffer[4096];
        ssize_t n;
        for (off_t at = 0; (n = pread(fd(), buffer, sizeof buffer, at)) > 0; at += n)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
};

void put_on(int fd, int slot)
{
    if (dup2(fd, slot) < 0)
        _exit(126);
}

void open_on(const char *path, int flags, int slot)
{
    const int fd = open(path, flags);
    if (fd < 0)
        _exit(126);
    if (fd != slot) {
        put_on(fd, slot);
        close(fd);
    }
}

// Every signal at its default action and none blocked, umask 022, no core
// files (a signal whose default dumps core leaves none behind), and the
// environment the child is given in place of ours.
void leave_as_a_shell_does(const Child &child)
{
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (signal_number != SIGKILL && signal_number != SIGSTOP)
            signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    umask(022);
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (clearenv() != 0)
        _exit(126);
    for (const std::string &variable : child.environment) {
        const std::size_t equals = variable.find('=');
        if (equals == std::string::npos ||
            setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1) < 0)
            _exit(126);
    }
}

// Runs the child's program in a child of this process and hands back how it
// ended: in a process group of its own, as a job the shell put in the
// background (not the terminal's foreground group), or in ours, as a script
// runs a command (in the foreground, but not its group's leader). A program
// stopped for writing to the terminal is killed, and shows as exit status
// 128 + the stop signal.
void start_as_a_job(bool in_the_background)
{
    const pid_t job = fork();
    if (job < 0)
        _exit(126);
    if (job == 0) {
        if (in_the_background)
            setpgid(0, 0);
        // Gone with us, if a run that overran has us killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        return;
    }
    int status = 0;
    while (waitpid(job, &status, WUNTRACED) < 0)
        if (errno != EINTR)
            _exit(126);
    if (WIFSTOPPED(status)) {
        kill(job, SIGKILL);
        waitpid(job, nullptr, 0);
        _exit(128 + WSTOPSIG(status));
    }
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        kill(getpid(), WTERMSIG(status));
    }
    _exit(WEXITSTATUS(status));
}

// Runs in the child, after fork: sets up its state and streams as asked,
// then becomes the program or runs the body.
[[noreturn]] void start(const Child &child, char *const argv[], int out, int err)
{
    leave_as_a_shell_does(child);
    for (const int signal_number : child.ignored_signals)
        signal(signal_number, SIG_IGN);
    if (child.background || child.from_a_script)
        start_as_a_job(child.background);
    if (child.new_session || !child.pty)
        setsid();
    if (child.paused && tcflow(STDIN_FILENO, TCOOFF) < 0)
        _exit(126);
    if (child.close_stdin)
        close(STDIN_FILENO);
    else if (!child.pty)
        open_on("/dev/null", O_RDONLY, STDIN_FILENO);
    switch (child.out) {
    case Output::file:
    case Output::pipe:
    case Output::packet_pipe:
    case Output::gone_reader:
    case Output::full_pipe:
        put_on(out, STDOUT_FILENO);
        break;
    case Output::full:
        open_on("/dev/full", O_WRONLY, STDOUT_FILENO);
        break;
    case Output::closed:
        close(STDOUT_FILENO);
        break;
    case Output::terminal:
        break;
    }
    if (child.file_size_limit > 0) {
        const auto limit = static_cast<rlim_t>(child.file_size_limit);
        const rlimit file_size = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &file_size) < 0)
            _exit(126);
    }
    if (child.close_stderr)
        close(STDERR_FILENO);
    else if (!child.pty)
        put_on(err, STDERR_FILENO);
    if (child.body)
        std::exit(child.body());
    execvp(argv[0], argv);
    _exit(127);
}

// Resumes the output of a terminal paused as Ctrl-S pauses it, from its
// other end, by its name.
void resume(int master)
{
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    tcflow(terminal, TCOON);
    close(terminal);
}

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// The child and whatever it started in its process group.
void kill_all(pid_t child)
{
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
}

int seconds_allowed(const Child &child)
{
    return child.seconds_allowed > 0 ? child.seconds_allowed : 5;
}

void overran(pid_t child, const Child &asked, const Ended &ended)
{
    kill_all(child);
    ADD_FAILURE() << "the run did not end within " << seconds_allowed(asked)
                  << " s; so far, stdout got [" << ended.out << "] and the terminal ["
                  << ended.screen.substr(0, 1000) << "]";
}

// Reads stdout's pipe, stderr's and the pty, those there are, until all are
// closed, and makes the timed events happen. Returns false if the run
// overran its time, having killed it.
bool collect(int out_fd, int err_fd, int master, pid_t child, const Child &asked,
             Clock::time_point deadline, Ended &ended)
{
    const bool packets = asked.out == Output::packet_pipe;
    bool counting = asked.from == From::start;
    Clock::time_point counted_from = Clock::now();
    bool stop_seen = false;
    bool stopped = false; // the terminal not read
    bool resume_due = asked.resume_ms >= 0;
    int signal = asked.signal;
    Clock::time_point signalled_at{};
    pollfd fds[3] = {{master, POLLIN, 0}, {out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string *into[3] = {&ended.screen, &ended.out, &ended.err};
    while (fds[0].fd >= 0 || fds[1].fd >= 0 || fds[2].fd >= 0) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            overran(child, asked, ended);
            return false;
        }
        Clock::time_point until = deadline;
        if (counting && signal != 0) {
            const Clock::time_point at = counted_from + Milliseconds(asked.signal_ms);
            if (now >= at) {
                signalled_at = Clock::now();
                if (!asked.ctrl_c)
                    kill(asked.signal_to_the_group ? -child : child, signal);
                else if (write(master, "\003", 1) != 1)
                    ADD_FAILURE() << "Ctrl-C could not be typed";
                signal = 0;
                continue;
            }
            until = std::min(until, at);
        }
        if (counting && resume_due) {
            const Clock::time_point at = counted_from + Milliseconds(asked.resume_ms);
            if (now >= at) {
                resume(master);
                resume_due = false;
                stopped = false;
                continue;
            }
            until = std::min(until, at);
        }
        // A terminal the test has stopped reading is left out of the poll.
        pollfd *first = stopped ? &fds[1] : &fds[0];
        const auto count = static_cast<nfds_t>(stopped ? 2 : 3);
        const auto wait = std::chrono::duration_cast<Milliseconds>(until - now).count() + 1;
        const int ready = poll(first, count, static_cast<int>(wait));
        if (ready <= 0)
            continue;
        for (pollfd *end = first; end != first + count; ++end) {
            if (end->fd < 0 || end->revents == 0)
                continue;
            char buffer[65536];
            const ssize_t n = read(end->fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            const auto which = static_cast<std::size_t>(end - fds);
            if (n <= 0) { // EOF, or EIO once a terminal's last user has gone
                if (which == 0 && asked.signal != 0 && signal == 0)
                    ended.signal_to_end_ms =
                        std::chrono::duration_cast<Milliseconds>(Clock::now() - signalled_at)
                            .count();
                end->fd = -1;
                continue;
            }
            into[which]->append(buffer, static_cast<std::size_t>(n));
            if (which == 1 && packets)
                ended.writes.emplace_back(buffer, static_cast<std::size_t>(n));
            if (which == 1 && asked.from == From::output && !counting) {
                counting = true;
                counted_from = Clock::now();
            }
            if (which != 0)
                continue;
            if (!asked.stop_reading_at.empty() && !stop_seen &&
                ended.screen.find(asked.stop_reading_at) != std::string::npos) {
                stop_seen = true;
                stopped = true;
            }
            if (asked.from == From::mark && !counting &&
                ended.screen.find(asked.mark) != std::string::npos) {
                counting = true;
                counted_from = Clock::now();
            }
        }
    }
    return true;
}

} // namespace

Ended run(const Child &asked)
{
    std::vector<std::string> words = asked.argv;
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    if (!asked.body && words.empty())
        throw std::invalid_argument("a child needs a program or a body");

    // Stderr to a file; through a pipe where a limit on the size of files
    // would hold for it too. (Not always: a Wine server that a run starts
    // keeps the run's stderr open for as long as it lasts.)
    Capture err_file;
    int err_ends[2] = {-1, -1};
    if (!asked.pty && asked.file_size_limit > 0 && pipe2(err_ends, O_CLOEXEC) < 0)
        fail("pipe2");
    const int err = err_ends[1] >= 0 ? err_ends[1] : err_file.fd();
    Capture out_file;
    int out = out_file.fd();
    int pipe_ends[2] = {-1, -1};
    const bool packets = asked.out == Output::packet_pipe;
    const bool full = asked.out == Output::full_pipe;
    if (asked.out == Output::pipe || packets || asked.out == Output::gone_reader || full) {
        if (pipe2(pipe_ends, O_CLOEXEC | (packets ? O_DIRECT : 0)) < 0)
            fail("pipe2");
        out = pipe_ends[1];
        if (asked.out == Output::gone_reader) {
            close(pipe_ends[0]);
            pipe_ends[0] = -1;
        }
    }
    if (full) {
        const int flags = fcntl(out, F_GETFL);
        fcntl(out, F_SETFL, flags | O_NONBLOCK);
        const std::string filler(4096, 'x');
        while (write(out, filler.data(), filler.size()) > 0) {
        }
        fcntl(out, F_SETFL, flags);
    }

    // A body leaves through exit(), which would write out again whatever
    // our own streams still hold.
    std::fflush(nullptr);
    int master = -1;
    pid_t child;
    if (asked.pty) {
        // Raw mode: the terminal passes bytes through as they were written.
        termios raw{};
        cfmakeraw(&raw);
        if (asked.tostop)
            raw.c_lflag |= TOSTOP;
        if (asked.ctrl_c) {
            raw.c_lflag |= ISIG;
            raw.c_cc[VINTR] = '\003';
        }
        child = forkpty(&master, nullptr, &raw, nullptr);
    } else {
        child = fork();
    }
    if (child < 0)
        fail("fork");
    if (child == 0)
        start(asked, argv.data(), out, err);

    if (pipe_ends[1] >= 0)
        close(pipe_ends[1]);
    if (err_ends[1] >= 0)
        close(err_ends[1]);
    Ended ended;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds_allowed(asked));
    bool in_time =
        collect(full ? -1 : pipe_ends[0], err_ends[0], master, child, asked, deadline, ended);
    for (const int read_end : {pipe_ends[0], err_ends[0]})
        if (read_end >= 0)
            close(read_end);

    int status = 0;
    for (pid_t gone; (gone = waitpid(child, &status, in_time ? WNOHANG : 0)) != child;) {
        if (gone < 0 && errno != EINTR)
            fail("waitpid");
        if (in_time && Clock::now() > deadline) {
            overran(child, asked, ended);
            in_time = false;
            continue;
        }
        usleep(1000);
    }
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Only now: hanging up the terminal earlier would send the child SIGHUP.
    if (master >= 0)
        close(master);
    if (asked.out == Output::file)
        ended.out = out_file.contents();
    if (!asked.pty && err_ends[0] < 0)
        ended.err = err_file.contents();
    return ended;
}

std::vector<std::string> environment_of(const char *term, const std::vector<const char *> &marks)
{
    std::vector<std::string> environment;
    for (const char *name : {"PATH", "HOME"})
        if (const char *value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    environment.emplace_back("LC_ALL=C");
    if (term != nullptr)
        environment.push_back(std::string("TERM=") + term);
    environment.insert(environment.end(), marks.begin(), marks.end());
    return environment;
}
