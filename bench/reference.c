/* The least a program can do to print the same three lines: three write
   calls, statically linked. The cost of anything more is start-up overhead. */
#include <unistd.h>

static void say(const char *text, size_t size)
{
    (void)!write(STDOUT_FILENO, text, size);
}

int main(void)
{
    static const char var_line[] = "Value of var :3000\n";
    static const char ptr_line[] = "Value available at *ptr :3000\n";
    static const char pptr_line[] = "Value available at **pptr :3000\n";
    say(var_line, sizeof var_line - 1);
    say(ptr_line, sizeof ptr_line - 1);
    say(pptr_line, sizeof pptr_line - 1);
    return 0;
}
