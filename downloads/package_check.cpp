/*
 * Decides whether a zip archive is whole by walking its central directory and inflating each
 * unencrypted stored or deflated entry through one fixed buffer. The archive can come from a file
 * named in UTF-8 or from bytes in memory. The two entry points differ only in the minizip I/O
 * callbacks they pass: the memory set uses a Memory cursor as the stream, and the file set uses a
 * FILE*. Both feed Check, which counts entries and inflated bytes against a ZipBounds and stops
 * with TooLarge once either is passed.
 */
#include "downloads/package_check.h"

#include <unzip.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/files.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace downloads {
namespace {

// Every entry is read through one buffer of this size, so memory use does not grow with what an
// entry states or expands to.
constexpr std::size_t kBufferBytes = 64 * 1024;
// Compression methods the library inflates: stored and deflated.
constexpr unsigned long kStored = 0;
constexpr unsigned long kDeflated = 8;

// ---- The bytes in memory as a file to the library -------------------------

struct Memory {
  // Borrowed, not owned: the bytes must stay alive while Check runs, as they do for the length of
  // a CheckZipBytes call.
  const char* data;
  ZPOS64_T size;
  ZPOS64_T pos = 0;
};

// The opaque pointer is the Memory itself, so it becomes the stream each other Mem callback
// receives; the name and mode are ignored.
voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* m = static_cast<Memory*>(stream);
  // A position at or past the end gives zero rather than underflowing. Example: size 100, pos 95,
  // asked 10 gives n = 5 and pos 100.
  const ZPOS64_T left = m->pos < m->size ? m->size - m->pos : 0;
  const uLong n = static_cast<uLong>(left < size ? left : size);
  std::memcpy(buf, m->data + m->pos, n);
  m->pos += n;
  return n;
}

uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) { return static_cast<Memory*>(stream)->pos; }

long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* m = static_cast<Memory*>(stream);
  ZPOS64_T base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = m->pos;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = m->size;
      break;
    default:
      return -1;
  }
  // Offsets are unsigned; one past the end is refused, as a file would be
  // read short there anyway.
  if (offset > m->size || base > m->size - offset) return -1;
  m->pos = base + offset;
  return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf) { return 0; }
int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

// ---- A file by its UTF-8 name ------------------------------------------------

voidpf ZCALLBACK FileOpen(voidpf, const void* name, int) {
  const char* utf8 = static_cast<const char*>(name);
#ifdef _WIN32
  // With length -1 the count includes the terminating null. A count of zero or less means
  // conversion failed, and Check then reports NotZip.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), n);
  return _wfopen(wide.c_str(), L"rb");
#else
  return std::fopen(utf8, "rb");
#endif
}

uLong ZCALLBACK FileRead(voidpf, voidpf stream, void* buf, uLong size) {
  return static_cast<uLong>(std::fread(buf, 1, size, static_cast<FILE*>(stream)));
}

ZPOS64_T ZCALLBACK FileTell(voidpf, voidpf stream) {
#ifdef _WIN32
  return static_cast<ZPOS64_T>(_ftelli64(static_cast<FILE*>(stream)));
#else
  return static_cast<ZPOS64_T>(ftello(static_cast<FILE*>(stream)));
#endif
}

long ZCALLBACK FileSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  int whence = SEEK_SET;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) whence = SEEK_CUR;
  if (origin == ZLIB_FILEFUNC_SEEK_END) whence = SEEK_END;
  // A larger offset would turn negative in the signed 64-bit seek.
  if (offset > static_cast<ZPOS64_T>(INT64_MAX)) return -1;
#ifdef _WIN32
  return _fseeki64(static_cast<FILE*>(stream), static_cast<__int64>(offset), whence) == 0 ? 0 : -1;
#else
  return fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
#endif
}

int ZCALLBACK FileClose(voidpf, voidpf stream) { return std::fclose(static_cast<FILE*>(stream)); }

int ZCALLBACK FileError(voidpf, voidpf stream) { return std::ferror(static_cast<FILE*>(stream)); }

// ---- The check -------------------------------------------------------------

struct Closer {
  // unique_ptr calls this only for a non-null handle, so a failed open never reaches unzClose.
  void operator()(void* zip) const { unzClose(zip); }
};

ZipVerdict Check(const void* name, zlib_filefunc64_def* io, const ZipBounds& bounds) {
  std::unique_ptr<void, Closer> zip(unzOpen2_64(name, io));
  if (!zip) return ZipVerdict::NotZip;
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) return ZipVerdict::NotZip;
  // The stated count is checked before any entry is read.
  if (global.number_entry > bounds.maxEntries) return ZipVerdict::TooLarge;

  std::array<char, kBufferBytes> buffer;
  std::uint64_t expanded = 0;
  std::uint64_t entries = 0;
  int step = unzGoToFirstFile(zip.get());
  while (step == UNZ_OK) {
    // Entries are counted as walked too, since the walk may find more than the directory states.
    if (++entries > bounds.maxEntries) return ZipVerdict::TooLarge;
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
      return ZipVerdict::Damaged;
    // Bit 0 of the general-purpose flag marks encryption.
    const bool encrypted = (info.flag & 1) != 0;
    if (!encrypted &&
        (info.compression_method == kStored || info.compression_method == kDeflated)) {
      if (unzOpenCurrentFile(zip.get()) != UNZ_OK) return ZipVerdict::Damaged;
      std::uint64_t read = 0;
      int n = 0;
      while ((n = unzReadCurrentFile(zip.get(), buffer.data(), kBufferBytes)) > 0) {
        read += static_cast<std::uint64_t>(n);
        // expanded runs across all entries, so the byte bound limits the whole archive; read is
        // per entry.
        expanded += static_cast<std::uint64_t>(n);
        if (expanded > bounds.maxExpandedBytes) {
          unzCloseCurrentFile(zip.get());
          return ZipVerdict::TooLarge;
        }
      }
      // The library checks the CRC only when the stated length was read:
      // an entry that ends short is caught here.
      const int closed = unzCloseCurrentFile(zip.get());
      // n < 0 is a read or inflate error; a CRC mismatch shows as a failed close.
      if (n < 0 || closed != UNZ_OK || read != info.uncompressed_size) return ZipVerdict::Damaged;
    }
    step = unzGoToNextFile(zip.get());
  }
  if (step != UNZ_END_OF_LIST_OF_FILE) return ZipVerdict::Damaged;
  // A directory that names fewer entries than it holds, or more.
  if (entries != global.number_entry) return ZipVerdict::Damaged;
  return ZipVerdict::Sound;
}

}  // namespace

ZipBounds BoundsForPackage(std::uint64_t fileBytes) {
  ZipBounds bounds;
  // Sizes are clamped to cap / 128 = 2^49, so size * 100 stays below 2^56 and the sum cannot wrap.
  // Example: 10 MiB gives 1000 MiB + 64 MiB = 1064 MiB; maxEntries keeps its default.
  const std::uint64_t cap = std::uint64_t{1} << 56;  // no overflow below
  const std::uint64_t size = fileBytes < cap / 128 ? fileBytes : cap / 128;
  bounds.maxExpandedBytes = size * 100 + (std::uint64_t{64} << 20);
  return bounds;
}

ZipVerdict CheckZipFile(const std::string& path, const ZipBounds& bounds) {
  zlib_filefunc64_def io{};
  io.zopen64_file = &FileOpen;
  io.zread_file = &FileRead;
  io.zwrite_file = &MemWrite;
  io.ztell64_file = &FileTell;
  io.zseek64_file = &FileSeek;
  io.zclose_file = &FileClose;
  io.zerror_file = &FileError;
  return Check(path.c_str(), &io, bounds);
}

ZipVerdict CheckZipBytes(std::string_view bytes, const ZipBounds& bounds) {
  Memory memory{bytes.data(), bytes.size()};
  zlib_filefunc64_def io{};
  io.zopen64_file = &MemOpen;
  io.zread_file = &MemRead;
  io.zwrite_file = &MemWrite;
  io.ztell64_file = &MemTell;
  io.zseek64_file = &MemSeek;
  io.zclose_file = &MemClose;
  io.zerror_file = &MemError;
  // MemOpen returns this, so the name given to Check is never read.
  io.opaque = &memory;
  return Check("", &io, bounds);
}

bool PackageIsSound(const std::string& path) {
  const std::int64_t size = host::FileSize(path);
  // A negative size is taken as no readable file and fails the check.
  if (size < 0) return false;
  return CheckZipFile(path, BoundsForPackage(static_cast<std::uint64_t>(size))) ==
         ZipVerdict::Sound;
}

bool IsZipPackage(const std::string& path) {
  // Only the last four characters count, lowered for ASCII letters only. Example: "a.zip.part"
  // ends in "part" and fails; "zip" is too short.
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".zip";
}

}  // namespace downloads
