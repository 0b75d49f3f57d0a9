// The C floor: the least a program can do to print the same three lines,
// three write calls and nothing of the C++ runtime. What the program costs
// beyond this is the language's runtime and the project's own code.
#include <cstddef>

#include <unistd.h>

namespace {

void say(const char *text, std::size_t size)
{
    if (write(STDOUT_FILENO, text, size) < 0)
        _exit(1);
}

} // namespace

int main()
{
    static const char var_line[] = "Value of var :3000\n";
    static const char ptr_line[] = "Value available at *ptr :3000\n";
    static const char pptr_line[] = "Value available at **pptr :3000\n";
    say(var_line, sizeof var_line - 1);
    say(ptr_line, sizeof ptr_line - 1);
    say(pptr_line, sizeof pptr_line - 1);
    return 0;
}
