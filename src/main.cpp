// Shows one int reached three ways: by its name, through a pointer to it, and
// through a pointer to that pointer.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "console_title.h"

int main()
{
    // First the console window's title. Windows has SetConsoleTitleA; on other
    // systems console_title.cpp stands in for it, sending the title to the terminal.
    SetConsoleTitleA("www.example.io");

    int var = 3000;
    int *ptr = &var;
    int **pptr = &ptr;

    std::cout << "Value of var :" << var << std::endl;
    std::cout << "Value available at *ptr :" << *ptr << std::endl;
    std::cout << "Value available at **pptr :" << **pptr << std::endl;

    // A lost line must not look like success to a script reading the exit status.
    if (!std::cout) {
        std::fprintf(stderr, "indirection: cannot write to standard output: %s\n",
                     std::strerror(errno));
        return 1;
    }
    return 0;
}
