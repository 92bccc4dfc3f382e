// libcurl's functions that this binding uses, looked up in the library the
// first time one is called. Linked at start, libcurl and its chain of
// libraries (TLS, Kerberos, LDAP, SSH, ...) took about 15 ms before the
// program's first window; loaded here, that happens with the first request,
// on the thread that makes it.
//
// The definitions carry libcurl's own names (hidden from other modules of
// the process), so the rest of the binding calls libcurl as usual. When the
// library cannot be loaded every call fails the way libcurl reports
// failure: no handle, an error code; requests then fail like requests that
// reached nothing.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

#ifndef RB_CURL_LIBRARY
#define RB_CURL_LIBRARY "libcurl.so.4"
#endif

namespace {

struct CurlApi {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLM* (*multi_init)();
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned, int, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_wakeup)(CURLM*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

template <class F>
bool Find(void* library, const char* name, F* function) {
  *function = reinterpret_cast<F>(dlsym(library, name));
  return *function != nullptr;
}

CurlApi Load() {
  CurlApi api{};
  void* library = dlopen(RB_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);  // never closed
  if (!library) {
    std::fprintf(stderr, "resourcebox: cannot load %s: %s\n", RB_CURL_LIBRARY, dlerror());
    return api;
  }
  CurlApi found{};
  if (Find(library, "curl_global_init", &found.global_init) &&
      Find(library, "curl_easy_init", &found.easy_init) &&
      Find(library, "curl_easy_cleanup", &found.easy_cleanup) &&
      Find(library, "curl_easy_setopt", &found.easy_setopt) &&
      Find(library, "curl_easy_getinfo", &found.easy_getinfo) &&
      Find(library, "curl_easy_perform", &found.easy_perform) &&
      Find(library, "curl_multi_init", &found.multi_init) &&
      Find(library, "curl_multi_cleanup", &found.multi_cleanup) &&
      Find(library, "curl_multi_add_handle", &found.multi_add_handle) &&
      Find(library, "curl_multi_remove_handle", &found.multi_remove_handle) &&
      Find(library, "curl_multi_perform", &found.multi_perform) &&
      Find(library, "curl_multi_poll", &found.multi_poll) &&
      Find(library, "curl_multi_info_read", &found.multi_info_read) &&
      Find(library, "curl_multi_wakeup", &found.multi_wakeup) &&
      Find(library, "curl_slist_append", &found.slist_append) &&
      Find(library, "curl_slist_free_all", &found.slist_free_all))
    return found;
  std::fprintf(stderr, "resourcebox: %s lacks a function this program needs\n", RB_CURL_LIBRARY);
  return api;
}

// Loaded once, by whichever thread calls first (a function-local static is
// initialised under a lock).
const CurlApi& Api() {
  static const CurlApi api = Load();
  return api;
}

}  // namespace

#define RB_HIDDEN __attribute__((visibility("hidden")))

extern "C" {

RB_HIDDEN CURLcode curl_global_init(long flags) {
  return Api().global_init ? Api().global_init(flags) : CURLE_FAILED_INIT;
}

RB_HIDDEN CURL* curl_easy_init() { return Api().easy_init ? Api().easy_init() : nullptr; }

RB_HIDDEN void curl_easy_cleanup(CURL* handle) {
  if (handle && Api().easy_cleanup) Api().easy_cleanup(handle);
}

// The value's type follows from the option's number, as in libcurl itself.
RB_HIDDEN CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  if (!Api().easy_setopt) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = Api().easy_setopt(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = Api().easy_setopt(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using Function = void (*)();
    code = Api().easy_setopt(handle, option, va_arg(args, Function));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = Api().easy_setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    code = Api().easy_setopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return code;
}

// Every piece of information is written through a pointer.
RB_HIDDEN CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  if (!Api().easy_getinfo) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  const CURLcode code = Api().easy_getinfo(handle, info, va_arg(args, void*));
  va_end(args);
  return code;
}

RB_HIDDEN CURLcode curl_easy_perform(CURL* handle) {
  return Api().easy_perform ? Api().easy_perform(handle) : CURLE_FAILED_INIT;
}

RB_HIDDEN CURLM* curl_multi_init() { return Api().multi_init ? Api().multi_init() : nullptr; }

RB_HIDDEN CURLMcode curl_multi_cleanup(CURLM* multi) {
  return multi && Api().multi_cleanup ? Api().multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

RB_HIDDEN CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
  return Api().multi_add_handle ? Api().multi_add_handle(multi, handle) : CURLM_BAD_HANDLE;
}

RB_HIDDEN CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  return Api().multi_remove_handle ? Api().multi_remove_handle(multi, handle) : CURLM_BAD_HANDLE;
}

RB_HIDDEN CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return Api().multi_perform ? Api().multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

RB_HIDDEN CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned count,
                                    int timeoutMs, int* numfds) {
  return Api().multi_poll ? Api().multi_poll(multi, extra, count, timeoutMs, numfds)
                          : CURLM_BAD_HANDLE;
}

RB_HIDDEN CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  return Api().multi_info_read ? Api().multi_info_read(multi, left) : nullptr;
}

RB_HIDDEN CURLMcode curl_multi_wakeup(CURLM* multi) {
  return Api().multi_wakeup ? Api().multi_wakeup(multi) : CURLM_BAD_HANDLE;
}

RB_HIDDEN curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return Api().slist_append ? Api().slist_append(list, text) : nullptr;
}

RB_HIDDEN void curl_slist_free_all(curl_slist* list) {
  if (list && Api().slist_free_all) Api().slist_free_all(list);
}

}  // extern "C"
