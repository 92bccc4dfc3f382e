#include "common/profile_file.h"

#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "common/paths.h"
#include "common/text.h"

namespace common {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Text of a C string: callers of the classic interface could not pass
// anything after a zero byte.
std::string_view UpToZero(const std::string& s) { return BodyUpToZero(s); }

// A section or key name as given by the caller, in GBK: leading bytes of
// value 32 or below are skipped; trailing ones are dropped as well, since a
// name read from the file never ends in a blank. A line break inside would
// split the line, so it stands as a blank. "" when nothing is left.
std::string NameForFile(const std::string& utf8) {
  const std::string gbk = Utf8ToGbk(UpToZero(utf8));
  std::string_view s = gbk;
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  std::string name(s);
  for (char& c : name)
    if (c == '\r' || c == '\n') c = ' ';
  return name;
}

// A key line is found by its first "=", and a line that starts with "[" is
// a section header: keys like these could never be read back, and writing
// one would change what the lines after it belong to.
bool StorableKey(std::string_view key) {
  return !key.empty() && key.front() != '[' && key.find('=') == std::string_view::npos;
}

// A section header is found by its last "]" outside double-byte characters:
// a name ending in a lone lead byte would take the "]" into a character.
bool StorableSection(std::string_view section) {
  return !section.empty() && GbkCharLength(std::string(section) + "]", section.size() - 1) == 1;
}

// A file name as given: leading bytes of value 32 or below are skipped.
std::string_view NormalizeFileName(const std::string& s) {
  std::string_view v = UpToZero(s);
  while (!v.empty() && static_cast<unsigned char>(v.front()) <= 32) v.remove_prefix(1);
  return v;
}

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// What the bytes of a file are: GBK, or UTF-8 after a byte-order mark (as
// the Windows functions take such a file).
enum class FileText { Gbk, Utf8 };

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Length of the character at `i`. In UTF-8 no ASCII byte is ever part of
// another character, so bytes can go one by one.
std::size_t CharLength(std::string_view s, std::size_t i, FileText text) {
  return text == FileText::Gbk ? GbkCharLength(s, i) : 1;
}

// Names match without regard to the case of ASCII letters. Double-byte
// characters compare exactly: their trail bytes may look like ASCII letters.
bool SameName(std::string_view a, std::string_view b, FileText text) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  while (i < a.size()) {
    const std::size_t len = CharLength(a, i, text);
    if (len == 2) {
      if (a.compare(i, len, b.substr(i, len)) != 0) return false;
    } else if (FoldAscii(a[i]) != FoldAscii(b[i])) {
      return false;
    }
    i += len;
  }
  return true;
}

// A name with its ASCII letters folded: two names match (SameName) exactly
// when their folded forms are equal.
std::string FoldedName(std::string_view a, FileText text) {
  std::string out(a);
  std::size_t i = 0;
  while (i < out.size()) {
    const std::size_t len = CharLength(a, i, text);
    if (len != 2) out[i] = FoldAscii(out[i]);
    i += len;
  }
  return out;
}

// Position of the first (or last) byte `c` in the text that is not the
// second byte of a double-byte character.
std::size_t FindChar(std::string_view s, char c, bool last, FileText text) {
  std::size_t found = std::string_view::npos;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == c) {
      found = i;
      if (!last) return found;
    }
    i += CharLength(s, i, text);
  }
  return found;
}

enum class LineKind { Blank, Section, Key, Other };

// One line of the file, kept byte for byte with its line end so that lines
// no write touches are written back unchanged.
struct Line {
  std::string raw;
  LineKind kind = LineKind::Other;
  std::size_t nameAt = 0, nameSize = 0;    // section or key name in `raw`
  std::size_t valueAt = 0, valueSize = 0;  // key lines: value without blanks

  std::string_view name() const { return std::string_view(raw).substr(nameAt, nameSize); }
  std::string_view value() const { return std::string_view(raw).substr(valueAt, valueSize); }
  bool terminated() const { return !raw.empty() && (raw.back() == '\n' || raw.back() == '\r'); }
};

// The line end, whichever of CR LF, LF or CR it is, counts as a blank.
Line MakeLine(std::string raw, FileText fileText) {
  Line line;
  line.raw = std::move(raw);
  const std::string_view all = line.raw;
  const std::string_view text = TrimBlanks(all);
  auto place = [&](std::string_view part, std::size_t* at, std::size_t* size) {
    *at = static_cast<std::size_t>(part.data() - all.data());
    *size = part.size();
  };
  if (text.empty()) {
    line.kind = LineKind::Blank;
  } else if (text.front() == '[') {
    std::size_t close = FindChar(text, ']', /*last=*/true, fileText);
    if (close != std::string_view::npos) {
      line.kind = LineKind::Section;
      place(TrimBlanks(text.substr(1, close - 1)), &line.nameAt, &line.nameSize);
    }
  } else if (std::size_t eq = FindChar(text, '=', /*last=*/false, fileText);
             eq != std::string_view::npos) {
    line.kind = LineKind::Key;
    place(TrimBlanks(text.substr(0, eq)), &line.nameAt, &line.nameSize);
    place(TrimBlanks(text.substr(eq + 1)), &line.valueAt, &line.valueSize);
  }
  return line;
}

// A file's lines, kept with the byte-order mark before them (if any).
struct ParsedFile {
  FileText text = FileText::Gbk;
  std::string bom;
  std::vector<Line> lines;
};

// Lines end at CR LF, LF or a lone CR.
ParsedFile ParseFile(std::string_view content) {
  ParsedFile file;
  if (content.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    file.text = FileText::Utf8;
    file.bom = kUtf8Bom;
    content.remove_prefix(kUtf8Bom.size());
  }
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t end = content.find_first_of("\r\n", pos);
    std::size_t next = content.size();
    if (end != std::string_view::npos) {
      next = end + 1;
      if (content[end] == '\r' && next < content.size() && content[next] == '\n') ++next;
    }
    file.lines.push_back(MakeLine(std::string(content.substr(pos, next - pos)), file.text));
    pos = next;
  }
  return file;
}

std::string JoinLines(const ParsedFile& file) {
  std::size_t size = file.bom.size();
  for (const Line& line : file.lines) size += line.raw.size();
  std::string out;
  out.reserve(size);
  out += file.bom;
  for (const Line& line : file.lines) out += line.raw;
  return out;
}

// Names and values as the file holds them: its own bytes of the GBK form
// (a UTF-8 file holds what the GBK form reads as, as the Windows functions
// pass text through the ANSI code page).
std::string InFileText(std::string gbk, FileText text) {
  return text == FileText::Gbk ? gbk : GbkToUtf8(gbk);
}

struct Location {
  std::optional<std::size_t> section;  // index of the header line
  std::size_t lastInSection = 0;       // last non-blank line of the section
  std::optional<std::size_t> key;      // index of the key line
};

// The header line of the first section of each name (by FoldedName), so
// that many reads of one file cost one pass over it, not one per read.
using SectionIndex = std::unordered_map<std::string, std::size_t>;

SectionIndex IndexSections(const ParsedFile& file) {
  SectionIndex index;
  for (std::size_t i = 0; i < file.lines.size(); ++i)
    if (file.lines[i].kind == LineKind::Section)
      index.emplace(FoldedName(file.lines[i].name(), file.text), i);
  return index;
}

// The first section of that name and the first key of that name in it
// (names in GBK); a key of "" looks for the section only.
Location Find(const ParsedFile& file, const std::string& sectionGbk, const std::string& keyGbk,
              const SectionIndex* index = nullptr) {
  const std::string section = InFileText(sectionGbk, file.text);
  const std::string key = InFileText(keyGbk, file.text);
  const std::vector<Line>& lines = file.lines;
  Location at;
  std::size_t from = 0;
  if (index) {
    const auto it = index->find(FoldedName(section, file.text));
    if (it == index->end()) return at;
    from = it->second;
  }
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i].kind != LineKind::Section || !SameName(lines[i].name(), section, file.text))
      continue;
    at.section = i;
    at.lastInSection = i;
    for (std::size_t j = i + 1; j < lines.size() && lines[j].kind != LineKind::Section; ++j) {
      if (lines[j].kind != LineKind::Blank) at.lastInSection = j;
      if (!at.key && !key.empty() && lines[j].kind == LineKind::Key &&
          SameName(lines[j].name(), key, file.text))
        at.key = j;
    }
    break;
  }
  return at;
}

// The value of a key as a read gives it: one pair of matching quotes
// dropped, cut to the limit without splitting a character, as UTF-8.
std::string ValueIn(const ParsedFile& file, const std::string& section, const std::string& key,
                    const SectionIndex* index = nullptr) {
  const std::string sectionName = NameForFile(section);
  const std::string keyName = NameForFile(key);
  if (sectionName.empty() || !StorableKey(keyName)) return {};
  const Location at = Find(file, sectionName, keyName, index);
  if (!at.key) return {};
  const std::string_view raw = file.lines[*at.key].value();
  const std::string gbk = file.text == FileText::Gbk ? std::string() : Utf8ToGbk(raw);
  std::string_view value = file.text == FileText::Gbk ? raw : std::string_view(gbk);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return GbkToUtf8(CutGbk(value, kMaxIniValueBytes));
}

bool SectionIn(const ParsedFile& file, const std::string& section,
               const SectionIndex* index = nullptr) {
  const std::string sectionName = NameForFile(section);
  return !sectionName.empty() && Find(file, sectionName, "", index).section.has_value();
}

std::string ValueForDisk(const std::string& utf8) {
  std::string gbk = Utf8ToGbk(UpToZero(utf8));
  // A line break inside a value would end its line and let the rest be read
  // as keys or sections of its own.
  for (char& c : gbk)
    if (c == '\r' || c == '\n') c = ' ';
  return gbk;
}

// One write on the lines of a file. False when the names cannot be stored.
bool ApplyWrite(ParsedFile& file, const IniWrite& write) {
  const std::string sectionName = NameForFile(write.section);
  const std::string keyName = NameForFile(write.key);
  if (!StorableSection(sectionName) || !StorableKey(keyName)) return false;
  const FileText text = file.text;
  const std::string valueText = InFileText(ValueForDisk(write.value), text);
  const std::string keyText = InFileText(keyName, text);
  std::vector<Line>& lines = file.lines;

  const Location at = Find(file, sectionName, keyName);
  if (!at.section) {
    if (!lines.empty() && !lines.back().terminated()) lines.back().raw += "\r\n";
    lines.push_back(MakeLine("[" + InFileText(sectionName, text) + "]\r\n", text));
    lines.push_back(MakeLine(keyText + "=" + valueText + "\r\n", text));
  } else if (at.key) {
    // Replace the line in place; the key keeps its spelling in the file.
    Line& line = lines[*at.key];
    line = MakeLine(std::string(line.name()) + "=" + valueText + "\r\n", text);
  } else {
    // A new key goes after the section's last non-blank line, so that blank
    // lines before the next section stay where they are.
    Line& last = lines[at.lastInSection];
    if (!last.terminated()) last.raw += "\r\n";
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at.lastInSection + 1),
                 MakeLine(keyText + "=" + valueText + "\r\n", text));
  }
  return true;
}

}  // namespace

struct IniSnapshot::Parsed {
  explicit Parsed(ParsedFile parsed) : file(std::move(parsed)), sections(IndexSections(file)) {}
  ParsedFile file;
  SectionIndex sections;
};

IniSnapshot IniSnapshot::Load(const std::string& file) {
  IniSnapshot snapshot;
  std::string_view path = NormalizeFileName(file);
  std::string content;
  if (!path.empty() && ReadFileBytes(std::string(path), &content))
    snapshot.parsed_ = std::make_shared<const Parsed>(ParseFile(content));
  return snapshot;
}

IniSnapshot IniSnapshot::FromContent(const std::string& content) {
  IniSnapshot snapshot;
  snapshot.parsed_ = std::make_shared<const Parsed>(ParseFile(content));
  return snapshot;
}

std::string IniSnapshot::Value(const std::string& section, const std::string& key) const {
  return parsed_ ? ValueIn(parsed_->file, section, key, &parsed_->sections) : std::string();
}

bool IniSnapshot::HasSection(const std::string& section) const {
  return parsed_ && SectionIn(parsed_->file, section, &parsed_->sections);
}

std::vector<std::string> IniSnapshot::SectionNames() const {
  std::vector<std::string> names;
  if (!parsed_) return names;
  const ParsedFile& file = parsed_->file;
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    const Line& line = file.lines[i];
    if (line.kind != LineKind::Section || line.name().empty()) continue;
    const auto first = parsed_->sections.find(FoldedName(line.name(), file.text));
    if (first == parsed_->sections.end() || first->second != i) continue;
    names.push_back(file.text == FileText::Gbk ? GbkToUtf8(line.name()) : std::string(line.name()));
  }
  return names;
}

std::string ReadIniValueFromContent(const std::string& gbkContent, const std::string& section,
                                    const std::string& key) {
  return ValueIn(ParseFile(gbkContent), section, key);
}

std::string ApplyIniWrite(const std::string& gbkContent, const std::string& section,
                          const std::string& key, const std::string& value) {
  return ApplyIniWrites(gbkContent, {IniWrite{section, key, value}});
}

std::string ApplyIniWrites(const std::string& gbkContent, const std::vector<IniWrite>& writes) {
  // A saved list is thousands of sections written at once: each write finds
  // its section through an index and changes only that section's lines, so
  // the cost is the file's size plus the writes', not their product.
  ParsedFile whole = ParseFile(gbkContent);
  const FileText text = whole.text;
  std::vector<ParsedFile> pieces(1);  // the lines before any section, then one per section
  for (Line& line : whole.lines) {
    if (line.kind == LineKind::Section) pieces.emplace_back();
    pieces.back().lines.push_back(std::move(line));
  }
  SectionIndex index;  // a section's first piece, as a lookup finds the first section
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    pieces[i].text = text;
    if (i > 0) index.emplace(FoldedName(pieces[i].lines.front().name(), text), i);
  }
  bool changed = false;
  for (const IniWrite& w : writes) {
    const std::string sectionName = NameForFile(w.section);
    if (!StorableSection(sectionName) || !StorableKey(NameForFile(w.key))) continue;
    const std::string folded = FoldedName(InFileText(sectionName, text), text);
    if (const auto it = index.find(folded); it != index.end()) {
      changed = ApplyWrite(pieces[it->second], w) || changed;
      continue;
    }
    // A new section goes at the end of the file.
    ParsedFile& last = pieces.back();
    if (!last.lines.empty() && !last.lines.back().terminated()) last.lines.back().raw += "\r\n";
    ParsedFile fresh;
    fresh.text = text;
    changed = ApplyWrite(fresh, w) || changed;
    index.emplace(folded, pieces.size());
    pieces.push_back(std::move(fresh));
  }
  if (!changed) return gbkContent;
  whole.lines.clear();
  for (ParsedFile& piece : pieces)
    for (Line& line : piece.lines) whole.lines.push_back(std::move(line));
  return JoinLines(whole);
}

std::string ReadIniValue(const std::string& file, const std::string& section,
                         const std::string& key) {
  std::string_view path = NormalizeFileName(file);
  if (path.empty()) return {};
  std::string content;
  if (!ReadFileBytes(std::string(path), &content)) return {};
  // A caller that reads many values of one file in a row with this function
  // has the file read every time, but parsed again only when its bytes
  // changed (IniSnapshot reads and parses once).
  struct Cache {
    std::string path;
    std::string content;
    ParsedFile file;
  };
  thread_local Cache cache;
  if (cache.path != path || cache.content != content) {
    cache.file = ParseFile(content);
    cache.path = path;
    cache.content = std::move(content);
  }
  return ValueIn(cache.file, section, key);
}

void WriteIniValue(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value) {
  WriteIniValues(file, {IniWrite{section, key, value}});
}

bool WriteIniValues(const std::string& file, const std::vector<IniWrite>& writes) {
  std::string_view pathView = NormalizeFileName(file);
  if (pathView.empty()) return false;
  const std::string path(pathView);
  std::string old;
  bool missing = false;
  // A file that exists but cannot be read is left alone rather than replaced
  // by one that holds only these writes.
  if (!ReadFileBytes(path, &old, &missing) && !missing) return false;
  const std::string content = ApplyIniWrites(old, writes);
  if (content == old) {
    // Nothing to change (or nothing to create); what an interrupted save
    // left beside the file still goes.
    if (!missing) RemoveLeftoverTemporaryFiles(path);
    return !missing;
  }
  return ReplaceFileAtomically(path, content);
}

}  // namespace common
