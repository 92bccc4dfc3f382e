// Test helper: a plain Windows program that loads up.dll the way a host
// program does and calls its export from a second thread. Prints each step
// (UTF-8 lines) and exits 0 when every step returned.
#include <windows.h>

#include <cstdio>
#include <thread>

int main() {
  std::puts("loading");
  std::fflush(stdout);
  HMODULE module = LoadLibraryW(L"up.dll");
  if (!module) {
    std::puts("load failed");
    return 1;
  }
  std::puts("loaded");
  std::fflush(stdout);
  // Starting and ending a thread takes the loader lock: nothing of the
  // module may hold it while its window shows.
  std::thread([] {}).join();
  std::puts("a thread started and ended");
  std::fflush(stdout);
  // The export's name: the GBK bytes of "更新".
  auto check = reinterpret_cast<void (*)()>(
      reinterpret_cast<void*>(GetProcAddress(module, "\xB8\xFC\xD0\xC2")));
  if (!check) {
    std::puts("no export");
    return 1;
  }
  std::thread second([check] { check(); });
  second.join();
  std::puts("export returned");
  std::fflush(stdout);
  return 0;
}
