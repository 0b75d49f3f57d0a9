// Starts a program the way Windows parents do, and hands back what it gave:
// its output on our stdout, its errors on our stderr, its exit status as ours.
//
//   parent detached PROGRAM        no console at all; stdout and stderr to files
//   parent new-console PROGRAM     a console made for it, whose screen comes back as stdout
//   parent invalid-stdout PROGRAM  stdout an invalid handle; stderr to a file
//   parent window PROGRAM          a console window of its own, as a double-click
//                                  gives it, held at its first line until a line
//                                  comes on our stdin; our stdout says "held"
//
// Each mode runs in a copy of us that owns a new, hidden console, as a user's
// console window would be, and that reads the screen once the program has
// gone: only then is the text there for certain, and a program started
// without a console must have left that screen and its title alone. In
// new-console mode the program shares that fresh console, where a double-
// click would give it one alone (CREATE_NEW_CONSOLE): under Wine with no
// display, such a console keeps no screen or title to read back.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "parent: %s failed: error %lu\n", what, GetLastError());
    ExitProcess(125);
}

std::string quoted(const std::string &word)
{
    return "\"" + word + "\"";
}

// Opened inheritable, so that it can be handed to a child as a standard stream.
HANDLE open_file(const char *name, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE handle = CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                disposition, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        fail(name);
    return handle;
}

// Somewhere for the copy of us to leave a stream, gone when we are done.
struct TempFile {
    char name[MAX_PATH];

    TempFile()
    {
        char dir[MAX_PATH];
        if (!GetTempPathA(MAX_PATH, dir) || !GetTempFileNameA(dir, "ind", 0, name))
            fail("GetTempFileNameA");
    }
    ~TempFile() { DeleteFileA(name); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    std::string contents() const
    {
        HANDLE file = open_file(name, GENERIC_READ, OPEN_EXISTING);
        std::string text;
        char buffer[4096];
        DWORD got;
        while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
            text.append(buffer, got);
        CloseHandle(file);
        return text;
    }
};

void write_to(DWORD std_handle, const std::string &text)
{
    DWORD put;
    WriteFile(GetStdHandle(std_handle), text.data(), static_cast<DWORD>(text.size()), &put,
              nullptr);
}

DWORD run(const std::string &command, DWORD flags, STARTUPINFOA &startup)
{
    std::string line = command; // CreateProcessA may write to it
    PROCESS_INFORMATION child;
    const BOOL inherit = (startup.dwFlags & STARTF_USESTDHANDLES) != 0;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr,
                        &startup, &child))
        fail("CreateProcessA");
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return status;
}

std::string console_title()
{
    char title[1024] = "";
    GetConsoleTitleA(title, sizeof title);
    return title;
}

// The console's text, row by row without trailing blanks, down to the last
// row that holds any.
std::string screen()
{
    HANDLE console = open_file("CONOUT$", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info))
        fail("GetConsoleScreenBufferInfo");
    std::string text, blank_rows;
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        std::string row(static_cast<std::size_t>(info.dwSize.X), ' ');
        DWORD got = 0;
        ReadConsoleOutputCharacterA(console, row.data(), static_cast<DWORD>(row.size()), {0, y},
                                    &got);
        row.resize(got);
        row.erase(row.find_last_not_of(' ') + 1);
        blank_rows += row + "\n";
        if (!row.empty()) {
            text += blank_rows;
            blank_rows.clear();
        }
    }
    CloseHandle(console);
    return text;
}

// In the copy that owns the console: starts the program as the mode says.
DWORD host(const std::string &mode, const std::string &program, const char *out, const char *err,
           const char *screen_file)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    DWORD flags = 0;
    if (mode != "new-console") {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = open_file("NUL", GENERIC_READ, OPEN_EXISTING);
        startup.hStdOutput = mode == "invalid-stdout"
                                 ? INVALID_HANDLE_VALUE
                                 : open_file(out, GENERIC_WRITE, CREATE_ALWAYS);
        startup.hStdError = open_file(err, GENERIC_WRITE, CREATE_ALWAYS);
    }
    if (mode == "detached")
        flags = DETACHED_PROCESS;

    const std::string title = console_title();
    const DWORD status = run(quoted(program), flags, startup);
    if (mode == "detached" && console_title() != title) {
        std::printf("parent: the console's title became \"%s\"\n", console_title().c_str());
        std::fflush(stdout);
    }

    HANDLE file = open_file(screen_file, GENERIC_WRITE, CREATE_ALWAYS);
    const std::string text = screen();
    DWORD put;
    if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &put, nullptr))
        fail("WriteFile");
    CloseHandle(file);
    return status;
}

DWORD launch(const std::string &mode, const std::string &program)
{
    char self[MAX_PATH];
    if (!GetModuleFileNameA(nullptr, self, MAX_PATH))
        fail("GetModuleFileNameA");
    TempFile out, err, screen;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    const std::string command = quoted(self) + " host " + mode + " " + quoted(program) + " " +
                                quoted(out.name) + " " + quoted(err.name) + " " +
                                quoted(screen.name);
    const DWORD status = run(command, CREATE_NO_WINDOW, startup);
    const std::string shown = screen.contents();
    if (mode == "new-console") {
        write_to(STD_OUTPUT_HANDLE, shown);
    } else {
        write_to(STD_OUTPUT_HANDLE, out.contents());
        if (!shown.empty())
            write_to(STD_ERROR_HANDLE, "parent: the console shows:\n" + shown);
    }
    write_to(STD_ERROR_HANDLE, err.contents());
    return status;
}

// A console window of its own, where the program's stdout is a pipe already
// full: it sets the window's title and then waits at its first line, so
// that the window can be looked at while it runs.
DWORD in_a_window(const std::string &program)
{
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE reader, writer;
    if (!CreatePipe(&reader, &writer, &inherited, 4096))
        fail("CreatePipe");
    SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
    DWORD mode = PIPE_NOWAIT;
    if (!SetNamedPipeHandleState(writer, &mode, nullptr, nullptr))
        fail("SetNamedPipeHandleState");
    const std::string filler(4096, 'x');
    DWORD put = 1;
    while (put > 0)
        if (!WriteFile(writer, filler.data(), static_cast<DWORD>(filler.size()), &put, nullptr))
            fail("WriteFile");
    mode = PIPE_WAIT;
    SetNamedPipeHandleState(writer, &mode, nullptr, nullptr);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = open_file("NUL", GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = writer;
    startup.hStdError = open_file("NUL", GENERIC_WRITE, OPEN_EXISTING);
    std::string line = quoted(program);
    PROCESS_INFORMATION child;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr,
                        nullptr, &startup, &child))
        fail("CreateProcessA");
    CloseHandle(writer);
    write_to(STD_OUTPUT_HANDLE, "held\n");

    char got;
    DWORD n;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &got, 1, &n, nullptr) && n == 1 &&
           got != '\n') {
    }
    char buffer[4096];
    while (ReadFile(reader, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 3 && (mode == "detached" || mode == "new-console" || mode == "invalid-stdout"))
        return static_cast<int>(launch(mode, argv[2]));
    if (argc == 3 && mode == "window")
        return static_cast<int>(in_a_window(argv[2]));
    if (argc == 7 && mode == "host")
        return static_cast<int>(host(argv[2], argv[3], argv[4], argv[5], argv[6]));
    std::fprintf(stderr, "usage: %s detached|new-console|invalid-stdout|window PROGRAM\n", argv[0]);
    return 2;
}
