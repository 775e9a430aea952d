// Configure-time check: can a test process here take a network namespace of its own?
#include "OwnNetwork.h"

#include <cstdio>

int main() {
    std::string why;
    if (testenv::enterOwnNetwork(&why)) return 0;
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
}
