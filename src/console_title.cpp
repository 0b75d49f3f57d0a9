// The terminal's title, set the way xterm and its descendants understand it.
// It goes to the controlling terminal, never to standard output, so a
// redirected stdout holds only the program's own lines.
#include "console_title.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char save_title[] = "\033[22;0t";
const char restore_title[] = "\033[23;0t";

int terminal = -1;

bool write_all(int fd, const std::string &text)
{
    const char *rest = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = write(fd, rest, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        rest += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// A control byte would end the title sequence early and hand the rest of the
// caption to the terminal as commands.
bool printable(const char *title)
{
    for (const char *c = title; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}

void put_back_title()
{
    write_all(terminal, restore_title);
    close(terminal);
}

// Opens the controlling terminal on a descriptor above the standard ones:
// with stdout closed, open() would hand back 1 and the program's lines would
// then reach the terminal.
int open_terminal()
{
    const int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return high;
}

} // namespace

int SetConsoleTitleA(const char *title)
{
    if (title == nullptr || !printable(title))
        return 0;
    if (terminal < 0) {
        terminal = open_terminal();
        if (terminal < 0)
            return 0;
        // Save the current title so that it comes back when we exit, as a
        // Windows console's does.
        if (write_all(terminal, save_title))
            std::atexit(put_back_title);
    }
    return write_all(terminal, std::string("\033]0;") + title + "\a") ? 1 : 0;
}
