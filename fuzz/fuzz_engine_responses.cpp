// The download engine against any sequence of server answers, on the
// scripted transport (no network): the count always equals the file, a task
// completes only with a length the answers prove and with the parts of one
// file, a new task that got nothing leaves no file behind, and nothing but
// the task's own file is written. The sanitizers catch overflows on the way.
//
// The input is read front to back; bytes past its end read as 0, so an empty
// input is a new task that gets an empty body with a 200.
//   u8   flags: bit 0 continue a stopped task (else a new one); bits 1-2 how
//        many of "a.zip", "a(1).zip", "a(2).zip" exist before a new task;
//        bits 3-4 the saved validator (none, strong, weak, a date); bit 5 the
//        saved count differs from the partial file
//   u16  length of the true body (the file the server has), u8 its seed
//   u16  k: bytes of the true body already in the partial file (mod length+1)
//   [u8 kind, number]  the saved count, when bit 5 is set
//   u8 kind, number    TaskParam::minLength
//   u8   retries after the first try (mod 5)
//   u8   answers (mod 8, plus 1); the last one is played again once they run out
// Each answer:
//   u8 status (mostly from 200 206 301 302 404 416 500), u8 end (done, broken,
//   fatal, no answer, or wait after the body until the task is stopped), u16
//   piece size, a body (the true body, a slice of it, its tail after k, raw
//   bytes, nothing, or what follows the previous answer's body), then one
//   choice byte each for content-length, content-range, the validators
//   (etag, last-modified) and the others (transfer-encoding, location), and
//   u8 extra headers (mod 4): repeats of those kinds or raw names and values.
//   Numbers in headers are picked near the edges of the bodies, k, the
//   64-bit limits, or are raw.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "downloads/engine/download_engine.h"
#include "downloads/engine/scripted_transport.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace host;
using namespace downloads::engine;
using scripted::Reply;

constexpr const char* kUrl = "http://files.invalid/jar/a.zip";
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// The plain name and the numbered names a new task tries first.
constexpr const char* kNames[] = {"a.zip", "a(1).zip", "a(2).zip"};
constexpr const char* kTaken = "an older file of the same name";
constexpr const char* kDate1 = "Mon, 01 Jan 2024 00:00:00 GMT";
constexpr const char* kDate2 = "Tue, 02 Jan 2024 00:00:00 GMT";

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | U8() << 8); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(U16() | std::uint32_t{U16()} << 16); }
  std::string Bytes(std::size_t n) {
    n = std::min(n, size_ - at_);
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }
  // Up to 31 raw bytes.
  std::string Text() { return Bytes(U8() % 32); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::string TrueBody(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 7;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

// Header text as a transport hands it over: no line breaks or NULs, no
// blanks around the value, names in lower case.
std::string AsHeaderText(std::string text, bool name) {
  std::erase_if(text, [](char c) { return c == '\0' || c == '\r' || c == '\n'; });
  if (name) {
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text.empty() ? "x-raw" : text;
  }
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// What the numbers of a header may be: plain, near the body's edges, near the
// task's offsets, at the limits of 64 bits and past them.
struct Context {
  std::int64_t length = 0;  // of the true body
  std::int64_t k = 0;
  std::int64_t sliceFrom = 0;  // where this answer's body starts in the true body
  std::int64_t bodySize = 0;
  // Where the previous answer's body ended in the true body: what a file cut
  // there holds, so where a continuation starts.
  std::int64_t previousEnd = 0;
};

std::string Number(Input& in, const Context& c) {
  switch (in.U8() % 14) {
    case 0:
      return std::to_string(in.U16());
    case 1:
      return std::to_string(c.k);
    case 2:
      return std::to_string(c.length);
    case 3:
      return std::to_string(std::max<std::int64_t>(0, c.length - 1));
    case 4:
      return std::to_string(kMax);
    case 5:
      return std::to_string(kMax - 1);
    case 6:
      return std::to_string(in.U32());
    case 7:
      return "9223372036854775808";
    case 8:
      return std::to_string(c.sliceFrom);
    case 9:
      return std::to_string(std::max<std::int64_t>(0, c.sliceFrom + c.bodySize - 1));
    case 10:
      return std::to_string(c.sliceFrom + c.bodySize);
    case 11:
      return "99999999999999999999";
    case 12:
      return std::to_string(c.previousEnd);
    default:
      return std::to_string(std::max<std::int64_t>(0, c.previousEnd + c.bodySize - 1));
  }
}

// The headers of an answer, each kind from its own choice byte; 0 leaves it
// out.
void AddLength(Input& in, const Context& c, std::vector<Header>& out) {
  switch (in.U8() % 5) {
    case 1:
      out.push_back({"content-length", std::to_string(c.bodySize)});
      break;
    case 2:
      out.push_back({"content-length", std::to_string(c.length)});
      break;
    case 3:
      out.push_back({"content-length", Number(in, c)});
      break;
    case 4:
      out.push_back({"content-length", AsHeaderText(in.Text(), false)});
      break;
    default:
      break;
  }
}

// The answers a server that has the true body gives (the part this body is,
// nothing left after the previous body), then forms with numbers of their
// own, and raw text.
void AddRange(Input& in, const Context& c, std::vector<Header>& out) {
  const std::string part =
      std::to_string(c.sliceFrom) + "-" +
      std::to_string(std::max<std::int64_t>(c.sliceFrom, c.sliceFrom + c.bodySize - 1));
  std::string value;
  switch (in.U8() % 8) {
    case 0:
      return;
    case 1:
      value = "bytes " + part + "/" + std::to_string(c.length);
      break;
    case 2:
      value = "bytes */" + std::to_string(c.previousEnd);
      break;
    case 3:
      value = "bytes " + part + "/*";
      break;
    case 4: {
      const std::string first = Number(in, c), last = Number(in, c);
      value = "bytes " + first + "-" + last + "/" + Number(in, c);
      break;
    }
    case 5: {
      const std::string first = Number(in, c), last = Number(in, c);
      value = "bytes " + first + "-" + last + "/*";
      break;
    }
    case 6:
      value = "bytes */" + Number(in, c);
      break;
    default:
      value = AsHeaderText(in.Text(), false);
      break;
  }
  out.push_back({"content-range", std::move(value)});
}

void AddValidators(Input& in, std::vector<Header>& out) {
  switch (in.U8() % 8) {
    case 1:
      out.push_back({"etag", "\"v1\""});
      break;
    case 2:
      out.push_back({"etag", "\"v2\""});
      break;
    case 3:
      out.push_back({"etag", "W/\"v1\""});
      break;
    case 4:
      out.push_back({"last-modified", kDate1});
      break;
    case 5:
      out.push_back({"last-modified", kDate2});
      break;
    case 6:
      out.push_back({"etag", "\"v1\""});
      out.push_back({"last-modified", kDate1});
      break;
    case 7:
      out.push_back({"etag", AsHeaderText(in.Text(), false)});
      out.push_back({"last-modified", AsHeaderText(in.Text(), false)});
      break;
    default:
      break;
  }
}

// Bit 0: chunked; the rest: a location.
void AddOthers(Input& in, std::vector<Header>& out) {
  static constexpr const char* kTargets[] = {"http://files.invalid/jar/b.zip", "b.zip",
                                             "//mirror.invalid/a.zip", "?x=1"};
  const std::uint8_t choice = in.U8();
  if (choice & 1) out.push_back({"transfer-encoding", "chunked"});
  const int target = (choice >> 1) % 6;
  if (target == 5) {
    out.push_back({"location", AsHeaderText(in.Text(), false)});
  } else if (target > 0) {
    out.push_back({"location", kTargets[target - 1]});
  }
}

// One more header of any kind (a repeat that may disagree), or a raw one.
void AddExtra(Input& in, const Context& c, std::vector<Header>& out) {
  switch (in.U8() % 5) {
    case 0:
      return AddLength(in, c, out);
    case 1:
      return AddRange(in, c, out);
    case 2:
      return AddValidators(in, out);
    case 3:
      return AddOthers(in, out);
    default: {
      std::string name = AsHeaderText(in.Text(), true);
      out.push_back({std::move(name), AsHeaderText(in.Text(), false)});
    }
  }
}

// A byte count the caller gives: none, the true length, a bit less or more,
// k, raw, the 64-bit limit, or negative.
std::int64_t ReadSize(Input& in, std::int64_t length, std::int64_t k) {
  switch (in.U8() % 8) {
    case 0:
      return 0;
    case 1:
      return length;
    case 2:
      return std::max<std::int64_t>(0, length - in.U16());
    case 3:
      return in.U32();
    case 4:
      return kMax;
    case 5:
      return length + in.U16();
    case 6:
      return k;
    default:
      return -1;
  }
}

// `previousEnd`: where the previous answer's body ended; then this one's.
Reply ReadReply(Input& in, const std::string& body, std::int64_t k, std::int64_t& previousEnd) {
  static constexpr int kStatuses[] = {200, 206, 301, 302, 404, 416, 500};
  Reply reply;
  const std::uint8_t status = in.U8();
  reply.status = status % 8 < 7 ? kStatuses[status % 8] : 200 + in.U16() % 800;
  switch (in.U8() % 8) {
    case 4:
      reply.end = ExchangeEnd::Broken;
      break;
    case 5:
      reply.end = ExchangeEnd::Fatal;
      break;
    case 6:
      reply.answered = false;
      reply.end = in.U8() % 4 == 0 ? ExchangeEnd::Fatal : ExchangeEnd::Broken;
      break;
    case 7:
      reply.block = true;
      break;
    default:
      break;
  }
  const std::uint16_t piece = in.U16();
  reply.piece = piece == 0 ? 7000 : piece;

  Context c;
  c.length = static_cast<std::int64_t>(body.size());
  c.k = k;
  c.previousEnd = previousEnd;
  const std::size_t after = std::min(static_cast<std::size_t>(previousEnd), body.size());
  switch (in.U8() % 7) {
    case 0:
      reply.body = body;
      break;
    case 1: {
      c.sliceFrom = in.U16() % (body.size() + 1);
      reply.body = body.substr(static_cast<std::size_t>(c.sliceFrom), in.U16());
      break;
    }
    case 2:
      c.sliceFrom = k;
      reply.body = body.substr(static_cast<std::size_t>(k));
      break;
    case 3:
      reply.body = in.Bytes(in.U16());
      break;
    case 4:
      break;
    case 5:
      c.sliceFrom = static_cast<std::int64_t>(after);
      reply.body = body.substr(after);
      break;
    default:
      c.sliceFrom = static_cast<std::int64_t>(after);
      reply.body = body.substr(after, in.U16());
      break;
  }
  c.bodySize = static_cast<std::int64_t>(reply.body.size());
  previousEnd = c.sliceFrom + c.bodySize;
  AddLength(in, c, reply.headers);
  AddRange(in, c, reply.headers);
  AddValidators(in, reply.headers);
  AddOthers(in, reply.headers);
  for (int n = in.U8() % 4; n > 0; --n) AddExtra(in, c, reply.headers);
  return reply;
}

// One exchange as the engine saw it.
struct Served {
  std::string range;  // the Range asked for
  bool ifRange = false;
  bool answered = false;
  int status = 0;
  std::vector<Header> headers;
  bool headTaken = false;     // OnHead said go on
  std::size_t bodyTaken = 0;  // bytes OnBody took
  ExchangeEnd end = ExchangeEnd::Done;
};

// The scripted transport, recording what it served and noticing a transfer
// that waits inside it to be stopped.
class RecordingTransport : public Transport {
 public:
  explicit RecordingTransport(std::vector<Reply> script)
      : inner_(std::make_shared<scripted::ScriptedTransport>(std::move(script))) {}

  std::unique_ptr<Exchange> NewExchange() override {
    std::unique_ptr<Exchange> inner = inner_->NewExchange();
    if (!inner) return nullptr;
    return std::make_unique<Recording>(*this, std::move(inner));
  }

  std::vector<Served> Log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  bool Waiting() const { return waiting_; }

 private:
  class Sink : public ResponseSink {
   public:
    Sink(ResponseSink& engine, Served& served, std::atomic<bool>& waiting)
        : engine_(engine), served_(served), waiting_(waiting) {}
    bool OnHead(int status, const std::vector<Header>& headers) override {
      served_.answered = true;
      served_.status = status;
      served_.headers = headers;
      served_.headTaken = engine_.OnHead(status, headers);
      return served_.headTaken;
    }
    bool OnBody(const char* data, std::size_t size) override {
      const bool goOn = engine_.OnBody(data, size);
      if (goOn) served_.bodyTaken += size;
      return goOn;
    }
    bool OnIdle() override {
      waiting_ = true;  // only a reply that waits to be stopped idles
      return engine_.OnIdle();
    }

   private:
    ResponseSink& engine_;
    Served& served_;
    std::atomic<bool>& waiting_;
  };

  class Recording : public Exchange {
   public:
    Recording(RecordingTransport& owner, std::unique_ptr<Exchange> inner)
        : owner_(owner), inner_(std::move(inner)) {}
    ExchangeEnd Perform(const Request& request, ResponseSink& sink) override {
      Served served;
      for (const auto& [name, value] : request.headers) {
        if (name == "Range") served.range = value;
        if (name == "If-Range") served.ifRange = true;
      }
      Sink recorder(sink, served, owner_.waiting_);
      served.end = inner_->Perform(request, recorder);
      const ExchangeEnd end = served.end;
      std::lock_guard lock(owner_.mutex_);
      owner_.log_.push_back(std::move(served));
      return end;
    }
    void Cancel() override { inner_->Cancel(); }

   private:
    RecordingTransport& owner_;
    std::unique_ptr<Exchange> inner_;
  };

  std::shared_ptr<scripted::ScriptedTransport> inner_;
  std::mutex mutex_;
  std::vector<Served> log_;
  std::atomic<bool> waiting_{false};
};

// A header's single value: absent, one value (repeats agreeing), or values
// that disagree.
struct Field {
  bool present = false;
  bool conflicting = false;
  std::string value;
};

Field Find(const std::vector<Header>& headers, std::string_view name) {
  Field field;
  for (const Header& h : headers) {
    if (h.name != name) continue;
    if (field.present && h.value != field.value) field.conflicting = true;
    field.present = true;
    field.value = h.value;
  }
  return field;
}

// Plain decimal digits that fit 64 bits.
std::optional<std::int64_t> Digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (value > (kMax - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "bytes first-last/total", "bytes first-last/*" or "bytes */total", the
// unit in any case, blanks allowed around the parts.
struct Span {
  bool partKnown = false;  // first and last given
  std::int64_t first = -1, last = -1;
  std::optional<std::int64_t> total;
};

std::optional<Span> ReadContentRange(std::string_view value) {
  value = TrimBlanks(value);
  if (value.size() < 5) return std::nullopt;
  for (std::size_t i = 0; i < 5; ++i)
    if ((value[i] | 0x20) != "bytes"[i]) return std::nullopt;
  value = TrimBlanks(value.substr(5));
  const std::size_t slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view part = TrimBlanks(value.substr(0, slash));
  const std::string_view total = TrimBlanks(value.substr(slash + 1));
  Span span;
  if (total != "*") {
    span.total = Digits(total);
    if (!span.total) return std::nullopt;
  }
  if (part == "*") return span.total ? std::optional(span) : std::nullopt;
  const std::size_t dash = part.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto first = Digits(TrimBlanks(part.substr(0, dash)));
  const auto last = Digits(TrimBlanks(part.substr(dash + 1)));
  if (!first || !last || *last < *first || (span.total && *last >= *span.total))
    return std::nullopt;
  span.partKnown = true;
  span.first = *first;
  span.last = *last;
  return span;
}

const char* OutcomeName(TaskOutcome outcome) {
  switch (outcome) {
    case TaskOutcome::None:
      return "none";
    case TaskOutcome::Running:
      return "running";
    case TaskOutcome::Complete:
      return "complete";
    case TaskOutcome::Failed:
      return "failed";
    case TaskOutcome::Stopped:
      return "stopped";
  }
  return "?";
}

const char* EndName(ExchangeEnd end) {
  switch (end) {
    case ExchangeEnd::Done:
      return "done";
    case ExchangeEnd::Broken:
      return "broken";
    case ExchangeEnd::Fatal:
      return "fatal";
    case ExchangeEnd::Aborted:
      return "aborted";
    case ExchangeEnd::Cancelled:
      return "cancelled";
  }
  return "?";
}

void PrintHeaders(const std::vector<Header>& headers) {
  for (const Header& h : headers)
    std::fprintf(stderr, " [%s: %s]", h.name.c_str(), h.value.c_str());
}

// Everything one run did, printed when a check fails so that the finding can
// be told from the script.
struct Run {
  bool resume = false;
  int taken = 0;
  std::int64_t length = 0, k = 0, savedCount = 0, minLength = 0;
  std::string validator;
  int retries = 0;
  std::vector<Reply> script;
  std::vector<Served> served;
  TaskOutcome outcome = TaskOutcome::None;
  int failure = -1;
  ResumeState state;
  std::int64_t count = 0, fileSize = -1;

  void Print() const {
    std::fprintf(stderr,
                 "== %s task: true length %lld, k %lld, saved count %lld, validator '%s', "
                 "minLength %lld, names taken %d, retries %d\n",
                 resume ? "continued" : "new", static_cast<long long>(length),
                 static_cast<long long>(k), static_cast<long long>(savedCount), validator.c_str(),
                 static_cast<long long>(minLength), taken, retries);
    for (std::size_t i = 0; i < script.size(); ++i) {
      const Reply& r = script[i];
      std::fprintf(stderr, "script %zu: %s%d, body %zu in pieces of %zu, %s%s:", i,
                   r.answered ? "" : "(no answer) ", r.status, r.body.size(), r.piece,
                   EndName(r.end), r.block ? ", then waits to be stopped" : "");
      PrintHeaders(r.headers);
      std::fprintf(stderr, "\n");
    }
    for (std::size_t i = 0; i < served.size(); ++i) {
      const Served& s = served[i];
      std::fprintf(stderr, "served %zu: Range '%s'%s -> %d%s, head %s, body taken %zu, %s:", i,
                   s.range.c_str(), s.ifRange ? " If-Range" : "", s.status,
                   s.answered ? "" : " (no answer)", s.headTaken ? "taken" : "refused", s.bodyTaken,
                   EndName(s.end));
      PrintHeaders(s.headers);
      std::fprintf(stderr, "\n");
    }
    std::fprintf(stderr, "outcome %s (failure %d), path '%s', count %lld, file size %lld\n",
                 OutcomeName(outcome), failure, state.path.c_str(), static_cast<long long>(count),
                 static_cast<long long>(fileSize));
  }
};

// The current run's directory; removed before an abort too, since a
// minimisation runs thousands of failing inputs.
std::filesystem::path runDirectory;

[[noreturn]] void Abort(const Run& run, const char* file, int line, const char* what) {
  run.Print();
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::error_code ignored;
  if (!runDirectory.empty()) std::filesystem::remove_all(runDirectory, ignored);
  std::abort();
}

#define RUN_CHECK(run, condition)                                   \
  do {                                                              \
    if (!(condition)) Abort((run), __FILE__, __LINE__, #condition); \
  } while (0)

// The Content-Range of an answer; none when it is missing, repeated with
// different values or malformed.
std::optional<Span> ContentRangeOf(const Served& served) {
  const Field range = Find(served.headers, "content-range");
  if (!range.present || range.conflicting) return std::nullopt;
  return ReadContentRange(range.value);
}

bool Chunked(const Served& served) { return Find(served.headers, "transfer-encoding").present; }

// The whole file's length as an answer states it: a whole body's
// Content-Length (none when chunked, which overrides it), a 206's or 416's
// Content-Range total. None when not stated or not one clear number.
std::optional<std::int64_t> StatedTotal(const Served& served) {
  if (served.status == 206 || served.status == 416) {
    const std::optional<Span> span = ContentRangeOf(served);
    return span ? span->total : std::nullopt;
  }
  if (served.status < 200 || served.status > 299 || Chunked(served)) return std::nullopt;
  const Field length = Find(served.headers, "content-length");
  if (!length.present || length.conflicting) return std::nullopt;
  return Digits(length.value);
}

// Whether a completed task's file size is proven by the answers. The task
// asks nothing after its last byte, so the last exchange served is the one
// that completed it:
//  - a 2xx other than 206 (the whole file): its Content-Length is the size;
//    without one the size is at least minLength, unless the body was chunked
//    (its end marker proves the end; a Content-Length beside it means
//    nothing).
//  - a 206: its Content-Range total is the size; with a "*" total the file
//    ends where the part ends, and holds at least minLength unless chunked.
//  - a 416: nothing was left after the file, whose size is its total.
//  - anything else (no answer, a redirect, an error) proves nothing.
// A value this check cannot read as one clear number (repeated and
// different, not plain digits, past 64 bits, a malformed range) is left
// unchecked: an engine may reasonably read it either way.
void CheckProven(const Run& run, std::int64_t size) {
  RUN_CHECK(run, !run.served.empty());
  const Served& last = run.served.back();
  RUN_CHECK(run, last.answered);
  RUN_CHECK(run, last.status == 416 || (last.status >= 200 && last.status <= 299));
  const std::optional<std::int64_t> total = StatedTotal(last);
  if (last.status == 416) {
    if (ContentRangeOf(last)) RUN_CHECK(run, total && size == *total);
    return;
  }
  if (last.status == 206) {
    const std::optional<Span> span = ContentRangeOf(last);
    if (!span) return;
    RUN_CHECK(run, span->partKnown);
    if (total) {
      RUN_CHECK(run, size == *total);
      return;
    }
    RUN_CHECK(run, size - 1 == span->last);
    if (!Chunked(last)) RUN_CHECK(run, size >= run.minLength);
    return;
  }
  if (Chunked(last)) return;
  if (total) {
    RUN_CHECK(run, size == *total);
  } else if (!Find(last.headers, "content-length").present) {
    RUN_CHECK(run, size >= run.minLength);
  }
}

// Whether a completed file is one file. Its bytes came from the answers
// since the last one written from byte 0 (a whole body, or a 206 from 0).
// When none of those requests carried If-Range, nothing but the totals the
// answers stated ties the parts together: each of them must be the file's
// size (a part or a 416 that states another length is of another file).
void CheckOneFile(const Run& run, std::int64_t size) {
  std::size_t from = 0;
  for (std::size_t i = run.served.size(); i-- > 0;) {
    const Served& s = run.served[i];
    if (!s.headTaken || s.status < 200 || s.status > 299) continue;
    if (s.status != 206 || s.range.empty()) {
      from = i;
      break;
    }
    const std::optional<Span> span = ContentRangeOf(s);
    if (!span || !span->partKnown) return;  // where it was written is unclear
    if (span->first == 0) {
      from = i;
      break;
    }
  }
  for (std::size_t i = from; i < run.served.size(); ++i)
    if (run.served[i].ifRange) return;
  for (std::size_t i = from; i < run.served.size(); ++i) {
    if (!run.served[i].headTaken) continue;
    const std::optional<std::int64_t> total = StatedTotal(run.served[i]);
    if (total) RUN_CHECK(run, size == *total);
  }
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How runs ended, as coverage beside the code's: a run that ends in a new
// way (say, complete after a continuation without If-Range) is kept in the
// corpus, so the fuzzer explores further than the first input that reached
// each line of the engine. libFuzzer reads this section as extra counters.
constexpr std::size_t kShapes = 2 * 3 * 5 * 3 * 4 * 2 * 2;
__attribute__((used, section("__libfuzzer_extra_counters"))) std::uint8_t runShapes[kShapes];

void CountShape(const Run& run) {
  const Served* last = run.served.empty() ? nullptr : &run.served.back();
  int status = 4;  // no answer, an error
  if (last && last->answered) {
    if (last->status == 200) {
      status = 0;
    } else if (last->status == 206) {
      status = 1;
    } else if (last->status == 416) {
      status = 2;
    } else if (last->status / 100 == 3) {
      status = 3;
    }
  }
  // Whether the task asked from byte 0 again after a continuation, and
  // whether the answers it took stated different totals.
  bool asked = false, restarted = false, disagreed = false;
  std::optional<std::int64_t> seen;
  for (const Served& s : run.served) {
    restarted = restarted || (asked && s.range.empty());
    asked = asked || !s.range.empty();
    const std::optional<std::int64_t> total = s.headTaken ? StatedTotal(s) : std::nullopt;
    if (total && seen && *total != *seen) disagreed = true;
    if (total) seen = total;
  }
  const std::size_t n = run.served.size();
  std::size_t shape = run.resume ? 1 : 0;
  shape = shape * 3 + (run.outcome == TaskOutcome::Complete ? 0
                       : run.outcome == TaskOutcome::Failed ? 1
                                                            : 2);
  shape = shape * 5 + static_cast<std::size_t>(status);
  shape = shape * 3 + (!last || last->range.empty() ? 0 : last->ifRange ? 2 : 1);
  shape = shape * 4 + (n <= 1 ? 0 : n == 2 ? 1 : n <= 4 ? 2 : 3);
  shape = shape * 2 + (restarted ? 1 : 0);
  shape = shape * 2 + (disagreed ? 1 : 0);
  runShapes[shape % kShapes] = 1;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rb-fuzz-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    path_ = pattern;
    runDirectory = path_;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    runDirectory.clear();
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  Run run;
  const std::uint8_t flags = in.U8();
  run.resume = flags & 1;
  run.taken = run.resume ? 0 : std::min((flags >> 1) & 3, 2);
  static constexpr const char* kValidators[] = {"", "\"v1\"", "W/\"v1\"", kDate1};
  run.validator = kValidators[(flags >> 3) & 3];
  const std::uint16_t length = in.U16();
  const std::string body = TrueBody(length, in.U8());
  run.length = length;
  run.k = in.U16() % (length + 1);
  run.savedCount = run.k;
  if (flags & 0x20) run.savedCount = ReadSize(in, length, run.k);
  run.minLength = std::max<std::int64_t>(0, ReadSize(in, length, run.k));
  run.retries = in.U8() % 5;
  std::int64_t previousEnd = run.k;
  for (int n = in.U8() % 8 + 1; n > 0; --n)
    run.script.push_back(ReadReply(in, body, run.k, previousEnd));

  TempDir dir;
  const std::string plain = (dir.path() / kNames[0]).string();
  for (int i = 0; i < run.taken; ++i) std::ofstream(dir.path() / kNames[i]) << kTaken;
  if (run.resume) {
    std::ofstream(plain, std::ios::binary) << body.substr(0, static_cast<std::size_t>(run.k));
  }

  auto transport = std::make_shared<RecordingTransport>(run.script);
  auto download = std::make_unique<EngineDownload>(
      transport,
      EngineOptions{.retryWaitMs = 0, .maxRetries = run.retries, .maxUnansweredRetries = 3});
  TaskParam param;
  param.url = kUrl;
  param.path = plain;
  param.minLength = run.minLength;
  param.stopWaitMs = 5000;  // generous: the machine may be busy
  if (run.resume) {
    FUZZ_CHECK(
        download->ResumeTask(param, ResumeState{kUrl, plain, run.savedCount, run.validator}));
  } else {
    FUZZ_CHECK(download->AddTask(param));
  }

  // A task ends by itself, except one that waits inside the transport for a
  // stop; stop that one as a user would.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::optional<ResumeState> stopState;
  while (download->LastOutcome() == TaskOutcome::Running) {
    if (transport->Waiting() && !stopState) {
      ResumeState state;
      if (!download->StopTask(state, 0)) state = {};  // it ended meanwhile
      stopState = state;
      continue;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      run.served = transport->Log();
      Abort(run, __FILE__, __LINE__, "the task ends within 10 s");
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  const TaskOutcome outcome = download->LastOutcome();
  run.outcome = outcome;
  run.failure = static_cast<int>(download->LastFailure());
  run.state = download->TaskState();
  run.count = download->DownloadedLength();
  download.reset();  // joins the task's thread: the files change no more
  run.served = transport->Log();

  CountShape(run);

  std::error_code error;
  const bool exists = std::filesystem::is_regular_file(run.state.path, error);
  if (exists)
    run.fileSize = static_cast<std::int64_t>(std::filesystem::file_size(run.state.path, error));

  RUN_CHECK(run, outcome == TaskOutcome::Complete || outcome == TaskOutcome::Failed ||
                     outcome == TaskOutcome::Stopped);
  // The task's file: the saved one, or the first free name.
  RUN_CHECK(run, run.state.path == (dir.path() / kNames[run.taken]).string());
  // The count is the file, whoever reports it.
  RUN_CHECK(run, run.state.received == run.count);
  if (stopState && !stopState->empty()) {
    RUN_CHECK(run, stopState->path == run.state.path && stopState->received == run.count);
  }
  RUN_CHECK(run, exists ? run.count == run.fileSize : run.count == 0);
  // A new task that ends without a byte leaves no file to be mistaken for a
  // download (or to take the plain name from the next try).
  if (!run.resume && outcome != TaskOutcome::Complete && run.count == 0) RUN_CHECK(run, !exists);
  if (outcome == TaskOutcome::Complete) {
    RUN_CHECK(run, exists);
    CheckProven(run, run.fileSize);
    CheckOneFile(run, run.fileSize);
  }
  // Nothing but the task's file is written; names taken before stay as they
  // were.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    const auto at = std::find(std::begin(kNames), std::end(kNames), name);
    const bool wasTaken = at != std::end(kNames) && at - std::begin(kNames) < run.taken;
    RUN_CHECK(run, entry.path().string() == run.state.path || wasTaken);
    if (wasTaken) RUN_CHECK(run, ReadFile(entry.path()) == kTaken);
  }
  // To tell what an input does: RB_FUZZ_PRINT=1 fuzz_engine_responses FILE
  if (std::getenv("RB_FUZZ_PRINT")) run.Print();
  return 0;
}
