#include <cstdio>

int main()
{
    std::puts("Torvane 0.1.0");
    return 0;
}
