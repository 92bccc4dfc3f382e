// The network facilities: a blocking HTTP fetch and download tasks that copy
// one URL into one local file on threads of their own. URLs and paths are
// UTF-8; bindings send URLs as percent-encoded GBK bytes. Bodies are raw
// bytes as the server sent them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace host {

// The task record. Every deliverable fills its single record with these
// start-up values; only `url` and `path` change later.
struct TaskParam {
  std::uint32_t uploadFlags = 1;                                    // 1
  std::string url;                                                  // 2
  std::string path;                                                 // 3
  std::string ftpUser = "anonymous";                                // 4
  std::string ftpPassword = "anonymous@example.com";                // 5
  std::int32_t connections = 1;                                     // 6
  std::int32_t rateLimit = 0;                                       // 7 bytes/s, 0 none
  std::int32_t connectTimeoutMs = 20000;                            // 8
  std::int32_t sendTimeoutMs = 20000;                               // 9
  std::int32_t receiveTimeoutMs = 20000;                            // 10
  std::int32_t stopWaitMs = 1000;                                   // 11
  std::int32_t bytesPerRead = 20480;                                // 12
  std::int32_t bytesPerUploadSend = 1024;                           // 13
  std::function<void(const std::string&)> statusRoutine;            // 14: none
  std::function<void(std::int64_t, bool)> progressRoutine;          // 15: none
  std::string ftpRemoteName;                                        // 16
  std::int32_t ftpTransferType = 1;                                 // 17
  std::string extensionList = ".exe|.rar|.zip|.gif|.jpg|.mp3|.rm";  // 18
  std::string httpProxy;                                            // 19: none, direct
  std::string referer;  // 20: none, so the URL up to its last "/" is sent
  // Bytes the caller knows the file to have at least (from the catalog's or
  // the version file's size, less its rounding); 0: unknown. A body whose
  // length the server did not state and that ends short of this was cut.
  std::int64_t minLength = 0;
};

// What ResumeTask needs to continue a stopped transfer into the same file.
struct ResumeState {
  std::string url;            // the URL the task was fetching (after redirects)
  std::string path;           // the file actually written (numbered name included)
  std::int64_t received = 0;  // bytes in that file, all counted
  std::string validator;      // ETag or Last-Modified seen, may be empty
  bool empty() const { return path.empty(); }
};

enum class TaskOutcome {
  None,      // no task was ever started
  Running,   // the current task is still transferring (or waiting to retry)
  Complete,  // the last task finished with the whole body
  Failed,    // the last task ended for good without the whole body
  Stopped,   // the last task was stopped by StopTask or CloseDownload
};

// Why the last task ended Failed; what the user is told.
enum class TaskFailure {
  None,           // not failed
  NotFound,       // the server answered 404 or 410: no such package
  ServerRefused,  // another answer that ends the task (a status, a redirect loop)
  CannotConnect,  // no connection, or the connection kept breaking until the retries ran out
  NotWritable,    // the file could not be created or written (no permission, disk full)
  NameRefused,    // the file system refuses the file's name
  TooManyNames,   // the name and every numbered name up to (99) are taken
  Stalled,        // answers came, but several tries in a row brought no new byte
  TooLarge,       // the file would be far larger than its known size, or than any package
};

// No package is larger; a body that would pass it is stopped. A task whose
// least length is known stops well before: at four times that, and 16 MiB.
inline constexpr std::int64_t kLargestDownload = std::int64_t{8} << 30;

class Download {
 public:
  virtual ~Download() = default;
  // Starts a task at once if none is held; false otherwise.
  virtual bool AddTask(const TaskParam& param) = 0;
  // Continues the saved transfer into its existing file if no task is held
  // and `state` is not empty; false otherwise.
  virtual bool ResumeTask(const TaskParam& param, const ResumeState& state) = 0;
  // Stops a running task (waiting up to stopWaitMs), replaces `state` with
  // the task's state and returns true; false and `state` untouched when no
  // task runs. The mode has no effect.
  virtual bool StopTask(ResumeState& state, int mode) = 0;
  // Bytes received by the current task, those restored from a ResumeState
  // included. A finished or failed task keeps its final count readable
  // until the next task starts. 64 bits: a count never freezes at 4 GiB.
  virtual std::int64_t DownloadedLength() = 0;
  // The current or last task's URL (after redirects), file, count and
  // validator, as StopTask would report them; empty when no task ran.
  virtual ResumeState TaskState() = 0;
  // Stops a running task and drops its state; the object stays usable only
  // for destruction.
  virtual void CloseDownload() = 0;
  virtual TaskOutcome LastOutcome() = 0;
  // The reason when LastOutcome() is Failed, else None.
  virtual TaskFailure LastFailure() = 0;
};

// The largest body a fetch takes, by what the body is for. A server (or
// anyone on the way) may send without end; a larger body counts as a
// failed fetch, and no more than this is ever held.
inline constexpr std::size_t kVersionFileLimit = 64 * 1024;
inline constexpr std::size_t kVideoCatalogLimit = std::size_t{8} << 20;
// A catalog of a million lines is about 52 MB.
inline constexpr std::size_t kCatalogLimit = std::size_t{128} << 20;

// Validators a conditional fetch sends; an empty one is not sent.
struct FetchConditions {
  std::string ifNoneMatch;      // an ETag the caller holds
  std::string ifModifiedSince;  // a Last-Modified the caller holds
};

// What a conditional fetch got. `status` is the final HTTP status (after
// redirects), 0 when no answer came (bad URL, no connection, a body over the
// limit). A 304 has an empty body.
struct FetchResult {
  int status = 0;
  std::string body;
  std::string etag;
  std::string lastModified;
};

class Network {
 public:
  virtual ~Network() = default;
  // One blocking GET; the body whatever the status; empty when the URL
  // cannot be parsed, the connection fails or the body is larger than
  // `maxBytes`; what arrived when a read breaks off. Safe from several
  // threads at once.
  virtual std::string HttpFetch(const std::string& url, std::size_t maxBytes) = 0;
  std::string HttpFetch(const std::string& url) { return HttpFetch(url, kCatalogLimit); }
  // The same GET sending If-None-Match / If-Modified-Since, with the status
  // and the validators of the answer. A binding that cannot tell them
  // answers from HttpFetch: 200 with a body, 0 without, never 304.
  virtual FetchResult HttpFetchConditional(const std::string& url, std::size_t maxBytes,
                                           const FetchConditions& conditions) {
    (void)conditions;
    FetchResult result;
    result.body = HttpFetch(url, maxBytes);
    result.status = result.body.empty() ? 0 : 200;
    return result;
  }
  virtual std::unique_ptr<Download> CreateDownload() = 0;
  // Closes an FTP connection the fetch facility may hold; nothing opens one.
  virtual void DisconnectFtp() = 0;
};

}  // namespace host
