// A console program that drives the WinINet network facilities for the
// loopback tests run under Wine (the servers and the checks are on the
// other side).
//
//   wininet_probe fetch <url> <output file> [largest body]
//   wininet_probe fetch-if <url> <output file> <If-None-Match> <If-Modified-Since>
//     (empty ones not sent) prints: status=<n> etag=<hex> last-modified=<hex>
//   wininet_probe download <url> <path> [stop-every=N] [retry-wait=MS]
//                 [max-retries=N] [receive-timeout=MS]
//
// An argument written "hex:<hex digits>" stands for those bytes (UTF-8), so
// that any name passes through the command line unchanged.
//
// "download" runs one task to its end; with stop-every it stops the task
// each time N more bytes have arrived and continues it from the state it
// got. It prints one line:
//   outcome=<n> failure=<n> count=<n> stops=<n> state-ok=<0|1> path=<hex of the UTF-8 path>
//   seconds=<wall time of the task> cpu=<CPU seconds of the process>
// where state-ok tells whether every stop's state matched its file (the
// times are for bench/net/run_wine.sh).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// (after windows.h)
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "downloads/engine/task_file.h"
#include "host/wininet/wininet_network.h"

namespace {

std::string Utf8(const wchar_t* wide) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
  return text;
}

std::int64_t FileSizeOf(const std::string& path) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::string Hex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string Unhex(const std::string& arg) {
  if (arg.rfind("hex:", 0) != 0) return arg;
  std::string bytes;
  for (std::size_t i = 4; i + 1 < arg.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(arg.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

int Fetch(const std::string& url, const std::string& output, std::size_t maxBytes) {
  host::wininet::WinInetNetwork net;
  const std::string body = net.HttpFetch(url, maxBytes);
  downloads::engine::TaskFile file;
  if (file.CreateNew(output) != downloads::engine::FileError::None) return 2;
  std::size_t written = 0;
  return file.WriteAt(0, body.data(), body.size(), written) == downloads::engine::FileError::None
             ? 0
             : 2;
}

int FetchIf(const std::string& url, const std::string& output,
            const host::FetchConditions& conditions) {
  host::wininet::WinInetNetwork net;
  const host::FetchResult result = net.HttpFetchConditional(url, host::kCatalogLimit, conditions);
  downloads::engine::TaskFile file;
  if (file.CreateNew(output) != downloads::engine::FileError::None) return 2;
  std::size_t written = 0;
  if (file.WriteAt(0, result.body.data(), result.body.size(), written) !=
      downloads::engine::FileError::None)
    return 2;
  std::printf("status=%d etag=%s last-modified=%s\n", result.status, Hex(result.etag).c_str(),
              Hex(result.lastModified).c_str());
  return 0;
}

int Download(const std::string& url, const std::string& path,
             const std::vector<std::string>& opts) {
  downloads::engine::EngineOptions options;
  options.retryWaitMs = 20;
  std::int64_t stopEvery = 0;
  host::TaskParam param;
  param.url = url;
  param.path = path;
  for (const std::string& o : opts) {
    const std::size_t eq = o.find('=');
    const std::string key = o.substr(0, eq);
    const long long value = eq == std::string::npos ? 0 : std::atoll(o.c_str() + eq + 1);
    if (key == "stop-every") stopEvery = value;
    if (key == "retry-wait") options.retryWaitMs = static_cast<int>(value);
    if (key == "max-retries") options.maxRetries = static_cast<int>(value);
    if (key == "receive-timeout") param.receiveTimeoutMs = static_cast<int>(value);
    if (key == "min-length") param.minLength = value;
  }
  host::wininet::WinInetNetwork net(options);
  auto download = net.CreateDownload();
  const auto start = std::chrono::steady_clock::now();
  if (!download->AddTask(param)) return 2;
  int stops = 0;
  bool stateOk = true;
  std::string written = path;
  std::int64_t nextStop = stopEvery;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(20);
  while (download->LastOutcome() == host::TaskOutcome::Running &&
         std::chrono::steady_clock::now() < deadline) {
    if (stopEvery > 0 && download->DownloadedLength() >= nextStop) {
      host::ResumeState state;
      if (download->StopTask(state, 2)) {
        ++stops;
        written = state.path;
        stateOk = stateOk && state.received == FileSizeOf(state.path) && state.url.size() > 0;
        nextStop = state.received + stopEvery;
        if (!download->ResumeTask(param, state)) return 2;
        continue;
      }
    }
    // As the program's timers poll: rarely while nothing is to be done.
    std::this_thread::sleep_for(std::chrono::milliseconds(stopEvery > 0 ? 2 : 10));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  FILETIME created, exited, kernel, user;
  double cpu = 0;
  if (::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    const auto ticks = [](const FILETIME& t) {
      return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                 t.dwLowDateTime);
    };
    cpu = (ticks(kernel) + ticks(user)) / 1e7;
  }
  std::printf(
      "outcome=%d failure=%d count=%lu stops=%d state-ok=%d path=%s seconds=%.3f cpu=%.3f\n",
      static_cast<int>(download->LastOutcome()), static_cast<int>(download->LastFailure()),
      static_cast<unsigned long>(download->DownloadedLength()), stops, stateOk ? 1 : 0,
      Hex(written).c_str(), seconds, cpu);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Unhex(Utf8(argv[i])));
  ::LocalFree(argv);
  if (args.size() >= 3 && args[0] == "fetch")
    return Fetch(args[1], args[2],
                 args.size() >= 4 ? std::stoull(args[3]) : std::size_t{host::kCatalogLimit});
  if (args.size() >= 5 && args[0] == "fetch-if")
    return FetchIf(args[1], args[2], {args[3], args[4]});
  if (args.size() >= 3 && args[0] == "download") {
    return Download(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()));
  }
  std::fprintf(stderr, "usage: wininet_probe fetch|download <url> <path> [options]\n");
  return 2;
}
