// SPDX-License-Identifier: MIT
// vek_console_mode: prints the mode of the console that stderr is, in hex ("0x3"), or "none"
// with exit status 1 when stderr is no console. The wine round trip runs it before and after
// the program in the same console, to see that the program gives the console its mode back.
#include <windows.h>

#include <cstdio>

int main() {
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) == 0) {
    std::printf("none\n");
    return 1;
  }
  std::printf("0x%lx\n", static_cast<unsigned long>(mode));
  return 0;
}
