#include "launch.h"
#include "shell_state.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

Target &target()
{
    static Target the_target;
    return the_target;
}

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

// Runs the program in a child of this process and hands back how it ended:
// in a process group of its own, as a job the shell put in the background
// (not the terminal's foreground group), or in ours, as a script runs a
// command (in the foreground, but not its group's leader). A program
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

// Runs in the child, between fork and exec: sets up its streams as the
// launch asks, then becomes the program.
[[noreturn]] void start(const Launch &launch, char *const argv[], int out, int err)
{
    leave_as_a_shell_does();
    for (const int signal_number : launch.ignored_signals)
        signal(signal_number, SIG_IGN);
    if (launch.background || launch.from_a_script)
        start_as_a_job(launch.background);
    if (launch.new_session || !launch.pty)
        setsid();
    if (launch.paused && tcflow(STDIN_FILENO, TCOOFF) < 0)
        _exit(126);
    if (launch.close_stdin)
        close(STDIN_FILENO);
    else if (!launch.pty)
        open_on("/dev/null", O_RDONLY, STDIN_FILENO);
    switch (launch.out) {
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
    if (launch.file_size_limit > 0) {
        const auto limit = static_cast<rlim_t>(launch.file_size_limit);
        const rlimit file_size = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &file_size) < 0)
            _exit(126);
    }
    if (launch.close_stderr)
        close(STDERR_FILENO);
    else if (!launch.pty)
        put_on(err, STDERR_FILENO);
    if (launch.term == nullptr)
        unsetenv("TERM");
    else
        setenv("TERM", launch.term, 1);
    for (const std::string variable : launch.terminal_sets) {
        const std::size_t equals = variable.find('=');
        setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
    }

    static char *no_environment[] = {nullptr};
    execvpe(argv[0], argv, launch.empty_environment ? no_environment : environ);
    _exit(127);
}

// Long enough for any run, the first under Wine included; short enough that
// a program that hangs or never stops writing fails its test in seconds.
std::chrono::seconds allowed(const Launch &launch)
{
    if (launch.seconds_allowed > 0)
        return std::chrono::seconds(launch.seconds_allowed);
    return std::chrono::seconds(target().emulator.empty() ? 5 : 15);
}

using Clock = std::chrono::steady_clock;

[[noreturn]] void overran(pid_t child, std::chrono::seconds allowed, const Result &result)
{
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    throw std::runtime_error("the run did not end within " + std::to_string(allowed.count()) +
                             " s; so far, stdout got [" + result.out + "] and the terminal [" +
                             result.screen + "]");
}

// Reads stdout's pipe, stderr's and the pty, those there are, until all are
// closed, and sends the signals the launch asks for: one once the title is
// on the terminal, one a moment after the start. A run that has not ended
// within its time, silent or not, is killed and fails the test.
void collect(int out_fd, bool packets, int err_fd, int pty_fd, pid_t child, const Launch &launch,
             Result &result)
{
    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline = started + allowed(launch);
    const Clock::time_point moment = started + std::chrono::milliseconds(100);
    int signal_after_title = launch.signal_after_title;
    int signal_after_a_moment = launch.signal_after_a_moment;
    pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {pty_fd, POLLIN, 0}};
    std::string *into[3] = {&result.out, &result.err, &result.screen};
    while (fds[0].fd >= 0 || fds[1].fd >= 0 || fds[2].fd >= 0) {
        const Clock::time_point until = signal_after_a_moment != 0 ? moment : deadline;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        const int ready = left.count() > 0 ? poll(fds, 3, static_cast<int>(left.count()) + 1) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && signal_after_a_moment != 0) {
            kill(child, signal_after_a_moment);
            signal_after_a_moment = 0;
            continue;
        }
        if (ready <= 0)
            overran(child, allowed(launch), result);
        for (int i = 0; i < 3; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) { // EOF, or EIO once a terminal's last user has gone
                fds[i].fd = -1;
                continue;
            }
            into[i]->append(buffer, static_cast<std::size_t>(n));
            if (i == 0 && packets)
                result.writes.emplace_back(buffer, static_cast<std::size_t>(n));
            if (i == 2 && signal_after_title != 0 &&
                result.screen.find('\a') != std::string::npos) {
                kill(child, signal_after_title);
                signal_after_title = 0;
            }
        }
    }
}

} // namespace

Result run(const Launch &launch, const std::string &program)
{
    std::vector<std::string> words = target().emulator;
    words.push_back(program);
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // Stderr to a file; through a pipe where a limit on the size of files
    // would hold for it too. (Not always: a Wine server that a run starts
    // keeps the run's stderr open for as long as it lasts.)
    Capture err_file;
    int err_ends[2] = {-1, -1};
    if (launch.file_size_limit > 0 && pipe2(err_ends, O_CLOEXEC) < 0)
        fail("pipe2");
    const int err = err_ends[1] >= 0 ? err_ends[1] : err_file.fd();
    Capture out_file;
    int out = out_file.fd();
    int pipe_ends[2] = {-1, -1};
    const bool packets = launch.out == Output::packet_pipe;
    const bool full = launch.out == Output::full_pipe;
    if (launch.out == Output::pipe || packets || launch.out == Output::gone_reader || full) {
        if (pipe2(pipe_ends, O_CLOEXEC | (packets ? O_DIRECT : 0)) < 0)
            fail("pipe2");
        out = pipe_ends[1];
        if (launch.out == Output::gone_reader) {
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

    int pty_master = -1;
    pid_t child;
    if (launch.pty) {
        // Raw mode: the terminal passes bytes through as the program wrote them.
        termios raw{};
        cfmakeraw(&raw);
        if (launch.tostop)
            raw.c_lflag |= TOSTOP;
        child = forkpty(&pty_master, nullptr, &raw, nullptr);
    } else {
        child = fork();
    }
    if (child < 0)
        fail("fork");
    if (child == 0)
        start(launch, argv.data(), out, err);

    if (pipe_ends[1] >= 0)
        close(pipe_ends[1]);
    if (err_ends[1] >= 0)
        close(err_ends[1]);
    Result result;
    const Clock::time_point deadline = Clock::now() + allowed(launch);
    collect(full ? -1 : pipe_ends[0], packets, err_ends[0], pty_master, child, launch, result);
    for (const int read_end : {pipe_ends[0], err_ends[0]})
        if (read_end >= 0)
            close(read_end);

    int status = 0;
    for (pid_t ended; (ended = waitpid(child, &status, WNOHANG)) != child;) {
        if (ended < 0 && errno != EINTR)
            fail("waitpid");
        if (Clock::now() > deadline)
            overran(child, allowed(launch), result);
        usleep(1000);
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Only now: hanging up the terminal earlier would send the program SIGHUP.
    if (pty_master >= 0)
        close(pty_master);
    if (launch.out == Output::file)
        result.out = out_file.contents();
    if (err_ends[0] < 0)
        result.err = err_file.contents();
    return result;
}
