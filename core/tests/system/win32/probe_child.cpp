// Started by the process source test from a folder of its own; it only waits to be seen and
// ends by itself should the test die before stopping it.
#include <windows.h>

int main() {
    Sleep(60 * 1000);
    return 0;
}
