// The stand-in game: runs, with no window, until it is killed.

#include <windows.h>

int main() {
    for (;;) {
        ::Sleep(INFINITE);
    }
}
