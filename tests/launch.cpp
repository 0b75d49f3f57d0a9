#include "launch.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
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

// Runs in the child, between fork and exec: sets up its streams as the
// launch asks, then becomes the program.
[[noreturn]] void start(const Launch &launch, char *const argv[], int out, int err)
{
    // As a shell leaves it, whatever the test runner did, unless asked otherwise.
    signal(SIGPIPE, launch.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (launch.new_session)
        setsid();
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
    if (launch.close_stderr)
        close(STDERR_FILENO);
    else if (!launch.pty)
        put_on(err, STDERR_FILENO);
    if (launch.term == nullptr)
        unsetenv("TERM");
    else
        setenv("TERM", launch.term, 1);

    static char *no_environment[] = {nullptr};
    execvpe(argv[0], argv, launch.empty_environment ? no_environment : environ);
    _exit(127);
}

// Reads the pipe and the pty until both are closed, and sends the signal the
// launch asks for once the title is on the terminal. A stuck program ends the
// run after a minute, so a fault shows as a failed test, not a hang.
void collect(int pipe_fd, bool packets, int pty_fd, pid_t child, int signal_after_title,
             Result &result)
{
    pollfd fds[2] = {{pipe_fd, POLLIN, 0}, {pty_fd, POLLIN, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const int ready = poll(fds, 2, 60'000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            kill(child, SIGKILL);
            throw std::runtime_error("the program did not finish within a minute");
        }
        for (pollfd &p : fds) {
            if (p.fd < 0 || p.revents == 0)
                continue;
            char buffer[65536];
            const ssize_t n = read(p.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) { // EOF, or EIO once a terminal's last user has gone
                p.fd = -1;
                continue;
            }
            const std::string chunk(buffer, static_cast<std::size_t>(n));
            if (&p == &fds[1]) {
                result.screen += chunk;
                if (signal_after_title != 0 && result.screen.find('\a') != std::string::npos) {
                    kill(child, signal_after_title);
                    signal_after_title = 0;
                }
            } else {
                result.out += chunk;
                if (packets)
                    result.writes.push_back(chunk);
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

    Capture out_file;
    Capture err_file;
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
        child = forkpty(&pty_master, nullptr, &raw, nullptr);
    } else {
        child = fork();
    }
    if (child < 0)
        fail("fork");
    if (child == 0)
        start(launch, argv.data(), out, err_file.fd());

    if (pipe_ends[1] >= 0)
        close(pipe_ends[1]);
    Result result;
    collect(full ? -1 : pipe_ends[0], packets, pty_master, child, launch.signal_after_title,
            result);
    if (pipe_ends[0] >= 0)
        close(pipe_ends[0]);

    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            fail("waitpid");
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Only now: hanging up the terminal earlier would send the program SIGHUP.
    if (pty_master >= 0)
        close(pty_master);
    if (launch.out == Output::file)
        result.out = out_file.contents();
    result.err = err_file.contents();
    return result;
}
