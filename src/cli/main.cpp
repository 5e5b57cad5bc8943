#include <cstdio>

int main()
{
    std::fputs("fardello-pack: not built yet\n", stderr);
    return 2;
}
