// The iostream floor: the same three lines through std::cout, each flushed,
// and nothing else. What the program costs beyond this is the project's own
// code: the title and the stream check.
#include <iostream>

int main()
{
    std::cout << "Value of var :" << 3000 << std::endl;
    std::cout << "Value available at *ptr :" << 3000 << std::endl;
    std::cout << "Value available at **pptr :" << 3000 << std::endl;
    return 0;
}
