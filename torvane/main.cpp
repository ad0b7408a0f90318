#include "torvane/startup.hpp"

int main(int argc, char** argv)
{
    return torvane::main(argc, argv);
}
