#include "archive/archive.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/glob.h"
#include "archive/io.h"
#include "archive/journal.h"
#include "archive/mixed.h"
#include "archive/pieces.h"
#include "archive/plan.h"
#include "archive/rewrite.h"
#include "console/descriptors.h"
#include "console/json.h"
#include "console/output.h"
#include "detect/cli.h"
#include "detect/detector.h"
#include "inplace/intermediate.h"
#include "inplace/source_lock.h"
#include "platform/platform.h"
#include "registry/registry.h"
#include "state/state.h"

namespace qirva::archive {

namespace {

using detect::exit_output;
using detect::exit_unreadable;

constexpr char usage_text[] =
    "USAGE: qirva-detect -x TO [-n] [-r] [-o DIR] [-j N] [--touch]\n"
    "                    [--include GLOB]... [--exclude GLOB]... [--json]\n"
    "                    FILE|DIR...\n"
    "Converts each FILE into coding TO (a result coding letter of qirva,\n"
    "with s or u for its substitutions), as qirva-detect places it and\n"
    "after its repair, in place; only when the whole conversion is exact\n"
    "and reads back as the same text. Every other file is left as it was,\n"
    "and its line says why.\n"
    "  -n         say what would be done, and change nothing\n"
    "  -r         convert the files under each DIR\n"
    "  -o DIR     write the converted files (and copies of those left)\n"
    "             under DIR instead, and touch no original\n"
    "  -j N       convert N files at once (default: the processors)\n"
    "  --touch    give converted files the time of the conversion\n"
    "  --include GLOB, --exclude GLOB\n"
    "             only files whose names match, or none that match\n"
    "  --json     one JSON object a line instead\n"
    "Exit status: 0 every file converted or needing none, 1 some file left,\n"
    "2 some file failed or not read, 3 standard output not written.\n";

// What became of one file, in the order of the summary.
enum class Action {
  converted,   // converted (or, with -n, would be)
  needs_none,  // already in the target, ASCII that reads as itself, empty
  left,        // left as it was, for a reason
  failed,      // something failed; the line says what and where the text is
};

struct Options {
  Target to;
  bool preview = false;
  bool recursive = false;
  bool touch = false;
  bool json = false;
  std::string out_dir;  // -o, or empty
  long jobs = 0;        // 0: the processors
  std::vector<std::string> include;
  std::vector<std::string> exclude;
};

// A file to convert, as the walk found it.
struct Item {
  std::string name;      // as the command line or the walk gives it
  std::string relative;  // its path under -o DIR
  // For a file seen before under another name (a hard link): that name.
  std::string link_of;
  // For a name whose copy would go where an earlier name's goes: that name.
  std::string copy_of;
  // Set when the walk already knows the file is left: the reason.
  std::string left;
  bool directory_without_r = false;
  bool unreadable = false;
  int err = 0;
  std::int64_t size = 0;  // as the walk saw it, for the progress line
};

// The line of one file and its JSON object, and what it counts as.
struct Record {
  Action action = Action::left;
  bool repaired = false;
  std::string reason_key;  // the kind of reason a left file has
  std::string line;        // without the name and ": "
  std::string json;        // the members after "file"
};

std::string label(int n) {
  return std::string{coding_letter(n)} + ' ' + codings[n].label;
}

std::string json_letter(int n) {
  return std::string{'"', coding_letter(n), '"'};
}

std::string json_list(const std::vector<std::string>& items) {
  std::string text = "[";
  for (const std::string& item : items) {
    if (text.size() > 1)
      text += ',';
    text += json_string(item);
  }
  return text + "]";
}

// The names of code points, as the report of qirva gives them.
std::string character_names(const std::vector<std::int32_t>& list,
                            std::size_t most) {
  std::string text;
  for (std::size_t i = 0; i < list.size() && i < most; ++i) {
    if (i > 0)
      text += ", ";
    auto name = char_names.find(list[i]);
    if (name != char_names.end()) {
      text += name->second;
    } else {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X",
                    static_cast<unsigned>(list[i]));
      text += code;
    }
  }
  if (list.size() > most)
    text += ", ...";
  return text;
}

Record left(std::string key, std::string why) {
  Record r;
  r.action = Action::left;
  r.reason_key = key;
  r.json = ",\"action\":\"left\",\"reason\":" + json_string(why);
  r.line = "left: " + std::move(why);
  return r;
}

Record needs_none(std::string why) {
  Record r = left("", why);
  r.action = Action::needs_none;
  return r;
}

Record failed(const std::string& why) {
  Record r;
  r.action = Action::failed;
  r.reason_key = "failed";
  r.line = "failed: " + why;
  r.json = ",\"action\":\"failed\",\"reason\":" + json_string(why);
  return r;
}

std::string because(const std::string& what, int err) {
  return "Can't " + what + ": " + platform::error_text(err);
}

// Opens a file to read (and to write, for a conversion in place) without
// following a link that took its place since the walk, and without setting
// its access time where allowed.
int open_file(const char* name, bool write, int* fd) {
  return platform::open_to_convert(name, write, fd);
}

bool same_state(const platform::FileState& a, const platform::FileState& b) {
  return a.size == b.size && a.inode == b.inode && a.device == b.device &&
         a.modification == b.modification;
}

// The recovery translation a kept text is converted with: the target's.
std::string recovery_of(const Target& to) {
  std::string t = {'0', coding_letter(to.coding)};
  if (to.mode == mode_s)
    t += 's';
  if (to.mode == mode_u)
    t += 'u';
  return t;
}

Record mixed_record(const OtherPart& other) {
  return left("mixed", "mixed codings: lines " +
                           std::to_string(other.first_line) + "-" +
                           std::to_string(other.last_line) + " read as " +
                           label(other.coding));
}

Record not_exact_whole(const Made& made, const Target& to);

// The reason a conversion that was not exact is left; for a part of a
// mixed file, with the part's lines first.
Record not_exact(const Made& made, const Target& to) {
  Record r = not_exact_whole(made, to);
  if (made.first_line > 0 && r.action == Action::left) {
    const std::string lines = "lines " + std::to_string(made.first_line) + "-" +
                              std::to_string(made.last_line) + ": ";
    r = left(r.reason_key, lines + r.line.substr(std::string("left: ").size()));
  }
  return r;
}

Record not_exact_whole(const Made& made, const Target& to) {
  switch (made.status) {
    case Made::exact:
      break;
    case Made::unread:
      return left("lossy",
                  std::to_string(made.unread_bytes) +
                      (made.unread_bytes == 1 ? " byte is" : " bytes are") +
                      " no character in " + label(made.unread_in));
    case Made::lost: {
      const std::size_t n = made.lost_characters.size();
      std::string why = std::to_string(n) +
                        (n == 1 ? " character has" : " characters have") +
                        " no place in " + label(made.lost_in) + ": " +
                        character_names(made.lost_characters, 5);
      if (made.lost_in == to.coding && to.mode == mode_none) {
        const char t = coding_letter(to.coding);
        why += std::string(" (-x ") + t + "s or -x " + t +
               "u would substitute them)";
      }
      return left("lossy", why);
    }
    case Made::not_same:
      return left("lossy", "the text does not give the same bytes back");
    case Made::not_read_back:
      return left("lossy", "the result would not read back as the text in " +
                               label(to.coding));
    case Made::mixed:
      return mixed_record(made.other);
    case Made::latin:
      return left("latin words",
                  "a word in Latin letters, which the seven-bit coding reads "
                  "as Cyrillic: " +
                      printable_name(made.latin_word.c_str()));
    case Made::no_memory:
      return failed(because("convert it", platform::out_of_memory_error()));
    case Made::unclear:
      return left("unclear", std::string("unclear (") +
                                 coding_letter(made.unclear_of) + " or " +
                                 coding_letter(made.unclear_with) + ")");
  }
  return failed("internal error");
}

// One file on its way: its record, final once done is set; until then the
// file is open and locked, its bytes read and its conversion made, and it
// waits for the rewrite of its batch.
struct Work {
  Record record;
  bool done = true;
  int fd = -1;
  SourceLock lock;
  platform::FileState before;
  std::string bytes;
  Made made;
};

// Converts the files of a run, a batch at a time: each file is read,
// placed and converted in memory; the files of a batch that are to change
// in place are then rewritten together, so that the waits for the disk
// their safety needs are paid once a batch.
class Converter {
 public:
  explicit Converter(const Options& options)
      : options_(options), recovery_(recovery_of(options.to)) {}

  // The records of the items, in their order.
  std::vector<Record> convert(const Item* items, std::size_t count);

 private:
  void prepare(const Item& item, Work& work);
  void place(const Item& item, Work& work);
  void place_big(const Item& item, Work& work, const detect::Verdict& verdict);
  Record needs_record(const detect::Verdict& verdict, Need need) const;
  std::string failure_text(const Replacement& f) const;
  Record conversion_line(const detect::Verdict& verdict, const Made& made);
  Record copy_left(const Item& item, const Work& work, Record record);
  void rewrite(const Item* items, std::vector<Work>& works, std::size_t from,
               std::size_t to);

  const Options& options_;
  const std::string recovery_;
  detect::Transcoder transcoder_;
};

// The bytes a batch holds in memory before its files are rewritten.
constexpr std::size_t batch_bytes = 16 << 20;

std::vector<Record> Converter::convert(const Item* items, std::size_t count) {
  std::vector<Work> works(count);
  std::size_t held = 0;
  std::size_t first_waiting = 0;
  for (std::size_t i = 0; i < count; ++i) {
    prepare(items[i], works[i]);
    if (!works[i].done)
      held += works[i].bytes.size() + works[i].made.result.size();
    if (held >= batch_bytes) {
      rewrite(items, works, first_waiting, i + 1);
      first_waiting = i + 1;
      held = 0;
    }
  }
  rewrite(items, works, first_waiting, count);
  std::vector<Record> records;
  records.reserve(count);
  for (Work& work : works)
    records.push_back(std::move(work.record));
  return records;
}

void Converter::rewrite(const Item* items, std::vector<Work>& works,
                        std::size_t from, std::size_t to) {
  std::vector<Replacement> files;
  std::vector<std::size_t> index;
  for (std::size_t i = from; i < to; ++i) {
    Work& w = works[i];
    if (w.done)
      continue;
    Replacement f;
    f.fd = w.fd;
    f.name = items[i].name;
    f.before = w.before;
    f.original = w.bytes;
    f.result = w.made.result;
    f.text = w.made.text;
    files.push_back(std::move(f));
    index.push_back(i);
  }
  if (!files.empty())
    rewrite_in_place(files, recovery_.c_str(), options_.touch);
  for (std::size_t k = 0; k < files.size(); ++k) {
    const Replacement& f = files[k];
    Work& w = works[index[k]];
    if (f.changed) {
      w.record = left("changed", "changed while it was read");
    } else if (f.err != 0) {
      w.record = failed(failure_text(f));
    }
    w.done = true;
  }
  for (std::size_t i = from; i < to; ++i) {
    Work& w = works[i];
    if (w.fd >= 0) {
      w.lock.release();
      platform::close_file(w.fd);
      w.fd = -1;
    }
    // What a batch held goes with it.
    std::string().swap(w.bytes);
    w.made = Made();
  }
}

// The line of a mixed file converted part by part, and its JSON members:
// each part's lines, coding, repair and undo.
Record mixed_conversion_line(const detect::Verdict& verdict, const Target& to,
                             bool preview) {
  Record r;
  r.action = Action::converted;
  std::string parts;
  for (const detect::Part& part : verdict.parts) {
    std::vector<std::string> chain;
    for (int i = 0; i < part.verdict.repair.steps; ++i)
      chain.push_back(part.verdict.repair.translations[i]);
    r.repaired = r.repaired || !chain.empty();
    parts +=
        std::string(parts.empty() ? "" : ",") + "{\"lines\":[" +
        std::to_string(part.first_line) + "," + std::to_string(part.last_line) +
        "],\"from\":" + json_letter(part.verdict.coding) +
        ",\"repair\":" + json_list(chain) +
        ",\"undo\":" + json_list(undo_translations(part.verdict, to)) + "}";
  }
  r.line =
      "mixed: " + detect::part_summary(verdict) + " -> " + label(to.coding);
  if (r.repaired)
    r.line += " (repaired)";
  if (preview)
    r.line += " (not written: -n)";
  r.json = std::string(",\"action\":\"converted\",\"from\":null,\"to\":") +
           json_letter(to.coding) + ",\"repair\":[],\"undo\":[],\"parts\":[" +
           parts + "],\"written\":" + (preview ? "false" : "true");
  return r;
}

Record Converter::conversion_line(const detect::Verdict& verdict,
                                  const Made& made) {
  if (verdict.kind == detect::Verdict::mixed) {
    Record r = mixed_conversion_line(verdict, options_.to, options_.preview);
    if (!made.substituted.empty()) {
      const std::size_t n = made.substituted.size();
      const std::string note =
          " (" + std::to_string(n) + (n == 1 ? " character" : " characters") +
          " written as " +
          (options_.to.mode == mode_u ? "escapes" : "substitutions") + ": " +
          character_names(made.substituted, 5) + ")";
      r.line.insert(r.line.find(" -> ") + 4 + label(options_.to.coding).size(),
                    note);
    }
    return r;
  }
  Record r;
  r.action = Action::converted;
  r.repaired = verdict.repair.steps > 0;
  std::vector<std::string> chain;
  for (int i = 0; i < verdict.repair.steps; ++i)
    chain.push_back(verdict.repair.translations[i]);
  r.line = label(verdict.coding);
  if (verdict.kind == detect::Verdict::ascii)
    r.line += " (plain ASCII)";
  if (r.repaired) {
    r.line += "; repair:";
    for (const std::string& t : chain)
      r.line += ' ' + t;
  }
  r.line += " -> " + label(options_.to.coding);
  if (r.repaired)
    r.line += " (repaired)";
  if (!made.substituted.empty()) {
    const std::size_t n = made.substituted.size();
    r.line += " (" + std::to_string(n) +
              (n == 1 ? " character" : " characters") + " written as " +
              (options_.to.mode == mode_u ? "escapes" : "substitutions") +
              ": " + character_names(made.substituted, 5) + ")";
  }
  if (options_.preview)
    r.line += " (not written: -n)";
  const std::vector<std::string> undo = undo_translations(verdict, options_.to);
  r.json = std::string(",\"action\":\"converted\",\"from\":") +
           json_letter(verdict.coding) +
           ",\"to\":" + json_letter(options_.to.coding) +
           ",\"repair\":" + json_list(chain) + ",\"undo\":" + json_list(undo) +
           ",\"written\":" + (options_.preview ? "false" : "true");
  return r;
}

// A file left: with -o, its copy goes into the tree as it is.
Record Converter::copy_left(const Item& item, const Work& work, Record record) {
  if (options_.out_dir.empty() || options_.preview)
    return record;
  std::string what;
  const std::string path = options_.out_dir + "/" + item.relative;
  const bool held =
      static_cast<std::int64_t>(work.bytes.size()) == work.before.size;
  const int source = work.fd;
  const int err =
      held ? write_copy(path, work.bytes, work.before, false, &what)
           : write_copy(
                 path, [source](int fd) { return copy_contents(source, fd); },
                 work.before, false, &what);
  if (err != 0)
    return failed(because(what + " " + printable_name(path.c_str()), err));
  return record;
}

// What the line of a file whose rewrite failed says: what failed, and
// where its text is when the file could not be given its bytes back.
std::string Converter::failure_text(const Replacement& f) const {
  std::string why = because(f.what, f.err);
  if (!f.restored) {
    why += "; the text is kept in " + f.kept + "; translation " + recovery_ +
           " converts it";
  } else {
    why += "; the file is as it was";
  }
  return why;
}

// The record of a file whose verdict asks for no conversion.
Record Converter::needs_record(const detect::Verdict& verdict,
                               Need need) const {
  switch (need) {
    case Need::empty:
      return needs_none("empty");
    case Need::unknown:
      return left("not text", "? (not text)");
    case Need::ascii:
      return needs_none("plain ASCII");
    case Need::already:
      return needs_none("already " + label(options_.to.coding));
    case Need::unclear: {
      if (verdict.kind == detect::Verdict::mixed) {
        for (const detect::Part& part : verdict.parts) {
          if (part.verdict.unclear.empty())
            continue;
          // A doubt in the part's own coding is a doubt about its repair:
          // the one reading of the two is the repaired one.
          const bool repaired = part.verdict.repair.steps > 0;
          std::string why = "unclear part: lines " +
                            std::to_string(part.first_line) + "-" +
                            std::to_string(part.last_line) + " (";
          why += coding_letter(part.verdict.coding);
          if (repaired)
            why += " repaired";
          for (int n : part.verdict.unclear) {
            why += " or ";
            why += coding_letter(n);
            if (n == part.verdict.coding && !repaired)
              why += " repaired";
          }
          return left("unclear", why + ")");
        }
      }
      std::string why = "unclear (";
      why += coding_letter(verdict.coding);
      for (int n : verdict.unclear) {
        why += " or ";
        why += coding_letter(n);
      }
      return left("unclear", why + ")");
    }
    case Need::convert:
      break;
  }
  return failed("internal error");
}

// A file bigger than a piece: converted a piece at a time into a result
// file, its text into a kept file, and rewritten from those.
void Converter::place_big(const Item& item, Work& work,
                          const detect::Verdict& verdict) {
  Record& r = work.record;
  const Need need = need_of(verdict, options_.to, work.before.size);
  if (need != Need::convert) {
    r = copy_left(item, work, needs_record(verdict, need));
    return;
  }
  if (!converts_in_pieces(verdict)) {
    r = copy_left(item, work,
                  left("too big",
                       "too big to convert in pieces in a seven-bit "
                       "coding (qirva converts it)"));
    return;
  }
  const bool in_place = !options_.preview && options_.out_dir.empty();
  int result_fd = -1;
  if (!options_.preview) {
    if (int err = platform::create_unnamed_file(&result_fd); err != 0) {
      r = failed(because(
          "create a file for the result in the current directory", err));
      return;
    }
  }
  char kept[sizeof "qirvaXXXXXX"] = {};
  int text_fd = -1;
  if (in_place) {
    if (int err = create_text_file(kept, &text_fd); err != 0) {
      platform::close_file(result_fd);
      r = failed(
          because("create a file for the text in the current directory", err));
      return;
    }
  }
  auto drop = [&] {
    if (result_fd >= 0)
      platform::close_file(result_fd);
    if (text_fd >= 0) {
      platform::close_file(text_fd);
      platform::remove_file(kept);
    }
  };
  PiecesMade made = convert_in_pieces(transcoder_, work.fd, work.before.size,
                                      verdict, options_.to, result_fd, text_fd);
  if (made.err != 0 || made.long_line ||
      made.first_fault.status != Made::exact) {
    drop();
    if (made.err != 0)
      r = failed(because("convert it in pieces", made.err));
    else if (made.long_line)
      r = copy_left(
          item, work,
          left("too big", "a line longer than a piece of " +
                              std::to_string(piece_bytes >> 20) + " MiB"));
    else
      r = copy_left(item, work, not_exact(made.first_fault, options_.to));
    return;
  }
  platform::FileState after;
  if (platform::file_state(work.fd, &after) != 0 ||
      !same_state(work.before, after)) {
    drop();
    r = left("changed", "changed while it was read");
    return;
  }
  std::sort(made.first_fault.substituted.begin(),
            made.first_fault.substituted.end());
  made.first_fault.substituted.erase(
      std::unique(made.first_fault.substituted.begin(),
                  made.first_fault.substituted.end()),
      made.first_fault.substituted.end());
  r = conversion_line(verdict, made.first_fault);
  if (options_.preview) {
    drop();
    return;
  }
  if (!options_.out_dir.empty()) {
    std::string what;
    const std::string path = options_.out_dir + "/" + item.relative;
    if (int err = write_copy(
            path, [result_fd](int fd) { return copy_contents(result_fd, fd); },
            work.before, options_.touch, &what);
        err != 0)
      r = failed(because(what + " " + printable_name(path.c_str()), err));
    drop();
    return;
  }
  Replacement f;
  f.fd = work.fd;
  f.name = item.name;
  f.before = work.before;
  detect::Transcoder& transcoder = transcoder_;
  rewrite_big_in_place(
      f, result_fd, text_fd, kept,
      [&transcoder, &verdict, &made, text_fd](int fd) {
        return rebuild_source(transcoder, text_fd, verdict, made.part_units,
                              fd);
      },
      recovery_.c_str(), options_.touch);
  platform::close_file(result_fd);
  platform::close_file(text_fd);
  if (f.changed)
    r = left("changed", "changed while it was read");
  else if (f.err != 0)
    r = failed(failure_text(f));
}

void Converter::prepare(const Item& item, Work& work) {
  Record& r = work.record;
  if (item.directory_without_r) {
    r = failed("Is a directory (-r converts what it holds)");
    return;
  }
  if (!item.left.empty()) {
    r = left("not a file", item.left);
    return;
  }
  if (!item.link_of.empty()) {
    // What became of the file under its first name is told for it
    // (run_items): this is a placeholder.
    r = needs_none("the same file as " + printable_name(item.link_of.c_str()));
    return;
  }
  if (!item.copy_of.empty()) {
    r = failed("its copy would go to the same place as that of " +
               printable_name(item.copy_of.c_str()));
    return;
  }
  if (item.unreadable) {
    r = failed(because("read", item.err));
    return;
  }
  const bool in_place = !options_.preview && options_.out_dir.empty();
  int err = open_file(item.name.c_str(), in_place, &work.fd);
  if (err != 0) {
    int fd = -1;
    if (in_place && platform::is_write_refused(err) &&
        open_file(item.name.c_str(), false, &fd) == 0) {
      // A file this run may read but not write is left, not failed.
      platform::close_file(fd);
      r = left("not writable", "not writable: " + platform::error_text(err));
      return;
    }
    r = failed(because("open", err));
    return;
  }
  if (int e = platform::file_state(work.fd, &work.before); e != 0) {
    r = failed(because("read", e));
  } else if (work.before.kind != platform::FileState::regular) {
    r = left("not a file", "not a regular file");
  } else if (in_place && (work.before.mode & 0222) == 0) {
    // Its owner made it read-only: that holds for a run with the rights to
    // write it anyway.
    r = left("read-only", "read-only");
  } else {
    work.lock.take(work.fd, identify(work.fd), in_place);
    place(item, work);
    if (!work.done && in_place)
      return;  // the batch rewrites it
    work.done = true;
  }
  work.lock.release();
  platform::close_file(work.fd);
  work.fd = -1;
}

// Places the open file and makes its conversion; a file to rewrite in
// place is left waiting (done unset) with its record ready for success.
void Converter::place(const Item& item, Work& work) {
  Record& r = work.record;
  detect::Verdict verdict;
  if (int err = detect::detect(transcoder_, work.fd, &verdict); err != 0) {
    r = failed(because("read", err));
    return;
  }
  if (work.before.size > static_cast<std::int64_t>(piece_bytes)) {
    place_big(item, work, verdict);
    return;
  }
  if (int err = read_whole(work.fd, &work.bytes); err != 0) {
    r = failed(because("read", err));
    return;
  }
  platform::FileState after;
  if (platform::file_state(work.fd, &after) != 0 ||
      !same_state(work.before, after) ||
      static_cast<std::int64_t>(work.bytes.size()) != work.before.size) {
    r = left("changed", "changed while it was read");
    return;
  }
  const Need need = need_of(verdict, options_.to,
                            static_cast<std::int64_t>(work.bytes.size()));
  if (need != Need::convert) {
    r = copy_left(item, work, needs_record(verdict, need));
    return;
  }
  work.made =
      verdict.kind == detect::Verdict::mixed
          ? make_mixed_conversion(transcoder_, work.bytes, verdict, options_.to)
          : make_conversion(transcoder_, work.bytes, verdict, options_.to);
  if (work.made.status != Made::exact) {
    r = not_exact(work.made, options_.to);
    if (r.action != Action::failed)
      r = copy_left(item, work, r);
    return;
  }
  r = conversion_line(verdict, work.made);
  if (options_.preview)
    return;
  if (!options_.out_dir.empty()) {
    std::string what;
    const std::string path = options_.out_dir + "/" + item.relative;
    if (int err = write_copy(path, work.made.result, work.before,
                             options_.touch, &what);
        err != 0)
      r = failed(because(what + " " + printable_name(path.c_str()), err));
    return;
  }
  work.done = false;
}

bool matches(const std::vector<std::string>& globs, const char* base) {
  for (const std::string& glob : globs) {
    if (glob_matches(glob.c_str(), base))
      return true;
  }
  return false;
}

const char* base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of(platform::path_separators);
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// The path of a named file under -o DIR: its own path, without a leading
// "/", "./" or "../" (on Windows, nor a drive's "C:").
std::string relative_of(const std::string& name) {
  std::string out;
  std::size_t i = 0;
  while (i < name.size()) {
    std::size_t end = name.find_first_of(platform::path_separators, i);
    if (end == std::string::npos)
      end = name.size();
    const std::string part = name.substr(i, end - i);
    const bool drive =
        i == 0 && platform::root_length(name) > 1 && part.size() == 2;
    if (!part.empty() && part != "." && part != ".." && !drive) {
      if (!out.empty())
        out += '/';
      out += part;
    }
    i = end + 1;
  }
  return out;
}

// Finds the files to convert, in the order of the arguments and of a walk
// sorted by name.
class Walk {
 public:
  explicit Walk(const Options& options) : options_(options) {}

  void add_argument(const std::string& name) { add(name, true); }
  std::vector<Item>& items() { return items_; }

 private:
  void add(const std::string& name, bool named);
  void walk(const std::string& dir);

  const Options& options_;
  std::vector<Item> items_;
  // The first name of each file with more than one link.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> linked_;
  // The first name of each path under the copy tree.
  std::map<std::string, std::string> copies_;
};

void Walk::add(const std::string& name, bool named) {
  Item item;
  item.name = name;
  item.relative = relative_of(name);
  platform::FileState st;
  if (int err = platform::file_state_of_name(name.c_str(), false, &st);
      err != 0) {
    item.unreadable = true;
    item.err = err;
    items_.push_back(item);
    return;
  }
  item.size = st.size;
  if (st.kind == platform::FileState::directory) {
    if (!options_.recursive) {
      item.directory_without_r = true;
      items_.push_back(item);
      return;
    }
    walk(name);
    return;
  }
  // --include and --exclude choose among the files by their base names, as
  // they do in a walk; a file named on the command line is chosen too.
  const char* base = base_name(name);
  if (!options_.include.empty() && !matches(options_.include, base))
    return;
  if (matches(options_.exclude, base))
    return;
  (void)named;
  if (is_kept_or_note_name(base)) {
    // A text an interrupted run kept, with its advice: converting it would
    // make the advice wrong.
    item.left = "a text kept by an interrupted run, or its note";
  } else if (st.kind == platform::FileState::link) {
    item.left = "a symbolic link (not followed)";
  } else if (st.kind != platform::FileState::regular) {
    item.left = "not a regular file";
  } else if (options_.out_dir.empty()) {
    // In place, a file is converted once, under the first of its names (a
    // hard link, or a file named twice); a copy tree gets each name as a
    // file of its own.
    auto [at, first] = linked_.try_emplace({st.device, st.inode}, name);
    if (!first)
      item.link_of = at->second;
  } else {
    // Two names that give one path under the copy tree ("a" and "./a",
    // "tree/a" and "../tree/a"): the second would replace the first.
    auto [at, first] = copies_.try_emplace(item.relative, name);
    if (!first)
      item.copy_of = at->second;
  }
  items_.push_back(item);
}

void Walk::walk(const std::string& dir) {
  std::vector<std::string> names;
  if (int err = platform::read_directory(dir.c_str(), &names); err != 0) {
    Item item;
    item.name = dir;
    item.unreadable = true;
    item.err = err;
    items_.push_back(item);
    return;
  }
  std::sort(names.begin(), names.end());
  // A name that ends in a separator already (on Windows "\\" too) is not
  // given another.
  const bool ends_in_separator =
      std::strchr(platform::path_separators, dir.back()) != nullptr;
  const std::string prefix = ends_in_separator ? dir : dir + "/";
  for (const std::string& name : names)
    add(prefix + name, false);
}

// Prints a line on standard output at once; false when the write failed.
bool print(const std::string& text) {
  const int err = write_all_stdout(text.data(), text.size());
  if (err == 0)
    return true;
  report_error("qirva-detect: Can't write standard output: %s\n",
               platform::error_text(err).c_str());
  return false;
}

std::string output_of(const Item& item, const Record& r, bool json) {
  if (!json)
    return printable_name(item.name.c_str()) + ": " + r.line + "\n";
  bool valid = true;
  std::string text = "{\"file\":" + json_string(item.name, &valid);
  if (!valid)
    text += ",\"file_hex\":\"" + hex_digits(item.name) + "\"";
  return text + r.json + "}\n";
}

// The counts of the summary.
struct Tally {
  long files = 0;
  long converted = 0;
  long repaired = 0;
  long needs_none = 0;
  long failed = 0;
  std::map<std::string, long> left;

  void add(const Record& r) {
    ++files;
    switch (r.action) {
      case Action::converted:
        ++converted;
        repaired += r.repaired ? 1 : 0;
        break;
      case Action::needs_none:
        ++needs_none;
        break;
      case Action::left:
        ++left[r.reason_key];
        break;
      case Action::failed:
        ++failed;
        break;
    }
  }

  int status() const {
    if (failed > 0)
      return exit_unreadable;
    return left.empty() ? 0 : 1;
  }

  std::string summary(const Options& options) const {
    long left_count = 0;
    std::string reasons;
    for (const auto& [key, count] : left) {
      left_count += count;
      reasons +=
          (reasons.empty() ? "" : ", ") + std::to_string(count) + " " + key;
    }
    std::string text =
        "qirva-detect: " + std::to_string(files) +
        (files == 1 ? " file: " : " files: ") + std::to_string(converted) +
        (options.preview ? " to convert" : " converted") + " (" +
        std::to_string(repaired) + " repaired), " + std::to_string(needs_none) +
        " needing nothing, " + std::to_string(left_count) + " left";
    if (!reasons.empty())
      text += " (" + reasons + ")";
    return text + ", " + std::to_string(failed) + " failed\n";
  }
};

// A record goes from a worker to the program as its head and its fields,
// each field a length and bytes.
bool send(int fd, const Record& r) {
  const std::string* fields[] = {&r.reason_key, &r.line, &r.json};
  const int head[2] = {static_cast<int>(r.action), r.repaired ? 1 : 0};
  if (write_all(fd, head, sizeof head) != 0)
    return false;
  for (const std::string* f : fields) {
    const std::size_t n = f->size();
    if (write_all(fd, &n, sizeof n) != 0 || write_all(fd, f->data(), n) != 0)
      return false;
  }
  return true;
}

bool receive(int fd, Record* r) {
  int head[2];
  if (!read_exact(fd, head, sizeof head))
    return false;
  r->action = static_cast<Action>(head[0]);
  r->repaired = head[1] != 0;
  std::string* fields[] = {&r->reason_key, &r->line, &r->json};
  for (std::string* f : fields) {
    std::size_t n = 0;
    if (!read_exact(fd, &n, sizeof n) || n > (1u << 24))
      return false;
    f->resize(n);
    if (!read_exact(fd, f->data(), n))
      return false;
  }
  return true;
}

// A line on standard error that says how far a run has come, when that is
// a terminal and the run lasts more than a second; drawn again at most ten
// times a second, and wiped at the end.
class Progress {
 public:
  explicit Progress(const std::vector<Item>& items)
      : shown_(platform::prepare_terminal(platform::standard_error)),
        files_(static_cast<long>(items.size())),
        start_(now()) {
    for (const Item& item : items)
      bytes_ += item.size;
  }
  ~Progress() {
    if (drawn_)
      std::fputs("\r\033[K", stderr);
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void done(const Item& item) {
    ++files_done_;
    bytes_done_ += item.size;
    if (!shown_)
      return;
    const double t = now();
    if (t - start_ < 1 || t - last_ < 0.1)
      return;
    last_ = t;
    drawn_ = true;
    std::fprintf(stderr, "\rqirva-detect: %ld of %ld files, %.1f of %.1f MiB",
                 files_done_, files_,
                 static_cast<double>(bytes_done_) / 1048576,
                 static_cast<double>(bytes_) / 1048576);
    std::fflush(stderr);
  }

 private:
  static double now() { return platform::monotonic_seconds(); }

  const bool shown_;
  const long files_;
  std::int64_t bytes_ = 0;
  long files_done_ = 0;
  std::int64_t bytes_done_ = 0;
  const double start_;
  double last_ = 0;
  bool drawn_ = false;
};

// The files converted as one batch: their rewrites share two waits for the
// disk, and a fatal signal waits until the batch is whole. A run spreads
// its files over its workers in batches of about an equal share each,
// within these bounds: fewer files make the waits count, more make a
// signal wait long.
constexpr std::size_t fewest_batch_files = 16;
constexpr std::size_t most_batch_files = 256;

// Whether the pipe has something to read (or has ended) within a tenth of
// a second.
bool readable(int fd) {
  return platform::wait_readable(fd, 100);
}

// Whether a fatal signal (on Windows, Ctrl-C, Ctrl-Break or the closing of
// the console) came while the signals were blocked.
bool signal_pending() {
  return platform::termination_pending();
}

// Converts the items in batches, each batch in one of jobs worker processes
// (batch b in worker b mod jobs, so that each worker's records come in
// order), and prints their lines in the order of the items. A fatal signal
// ends the run once the batches in hand are whole and their lines printed.
// Windows has no workers (platform::has_workers): its run converts every
// batch in its one process, as one of a single job does. Returns false
// when standard output failed.
bool run_items(const Options& options, const std::vector<Item>& items,
               long jobs, Tally* tally) {
  Converter converter(options);
  const std::size_t share =
      (items.size() + static_cast<std::size_t>(jobs) - 1) /
      static_cast<std::size_t>(jobs);
  const std::size_t batch_files =
      std::clamp(share, fewest_batch_files, most_batch_files);
  const std::size_t batches = (items.size() + batch_files - 1) / batch_files;
  auto batch = [&](std::size_t b) {
    return std::pair<const Item*, std::size_t>(
        items.data() + b * batch_files,
        std::min(batch_files, items.size() - b * batch_files));
  };
  bool written = true;
  Progress progress(items);
  // A file reached under a second name gets the outcome of its first.
  std::map<std::string, Action> outcome;
  auto tell = [&](const Item& item, Record r) {
    if (!item.link_of.empty()) {
      const auto first = outcome.find(item.link_of);
      const std::string of =
          "the same file as " + printable_name(item.link_of.c_str());
      if (first != outcome.end() && first->second == Action::converted)
        r = needs_none(of + " (converted once)");
      else if (first != outcome.end() && first->second == Action::needs_none)
        r = needs_none(of + ", which needs nothing");
      else
        r = left("linked", of + ", which is left");
    } else {
      outcome.emplace(item.name, r.action);
    }
    tally->add(r);
    if (written && !print(output_of(item, r, options.json)))
      written = false;
    progress.done(item);
  };
  // The fatal signals are blocked for the whole run (archive_main): one
  // that comes is seen between batches, and ends the run there.
  if (jobs <= 1 || batches <= 1 || !platform::has_workers) {
    for (std::size_t b = 0; b < batches && written && !signal_pending(); ++b) {
      const auto [first, count] = batch(b);
      const std::vector<Record> records = converter.convert(first, count);
      for (std::size_t i = 0; i < count; ++i)
        tell(first[i], records[i]);
    }
    return written;
  }
  const std::size_t workers = std::min(static_cast<std::size_t>(jobs), batches);
  std::vector<int> pipes(workers, -1);
  std::vector<long> pids(workers, -1);
  std::fflush(nullptr);
  for (std::size_t w = 0; w < workers; ++w) {
    // A worker inherits the blocked signals, and ends at one between its
    // batches, as the run does. It holds no reading end: when the program
    // ends, a worker's next line fails, and the worker stops.
    const std::vector<int> others(pipes.begin(),
                                  pipes.begin() + static_cast<long>(w));
    const long pid = platform::start_worker(
        [&, w](int to) {
          for (std::size_t b = w; b < batches && !signal_pending();
               b += workers) {
            const auto [first, count] = batch(b);
            for (const Record& r : converter.convert(first, count)) {
              if (!send(to, r))
                return 1;
            }
          }
          return 0;
        },
        others, &pipes[w]);
    if (pid < 0)
      break;
    pids[w] = pid;
  }
  // At a signal no batch is begun any more: the workers hear of it, and the
  // lines of the batches they finished are told.
  bool stopping = false;
  std::vector<bool> ended(workers, false);
  for (std::size_t b = 0; b < batches && written; ++b) {
    if (!stopping && signal_pending()) {
      stopping = true;
      for (long pid : pids) {
        if (pid > 0)
          platform::stop_worker(pid);
      }
    }
    const std::size_t w = b % workers;
    const auto [first, count] = batch(b);
    if (pipes[w] < 0) {
      // No worker could be started for this share: it is done here.
      if (stopping)
        continue;
      const std::vector<Record> records = converter.convert(first, count);
      for (std::size_t i = 0; i < count; ++i)
        tell(first[i], records[i]);
      continue;
    }
    for (std::size_t i = 0; i < count; ++i) {
      Record r;
      // While it waits, the program looks for a signal ten times a second,
      // and passes it on to the workers.
      while (!ended[w] && !readable(pipes[w])) {
        if (!stopping && signal_pending()) {
          stopping = true;
          for (long pid : pids) {
            if (pid > 0)
              platform::stop_worker(pid);
          }
        }
      }
      if (ended[w] || !receive(pipes[w], &r)) {
        ended[w] = true;
        if (stopping || signal_pending())
          break;
        r = failed("not converted: the worker converting it ended");
      }
      tell(first[i], r);
    }
  }
  for (std::size_t w = 0; w < workers; ++w) {
    if (pipes[w] >= 0)
      platform::close_file(pipes[w]);
    if (pids[w] > 0)
      platform::wait_for_worker(pids[w]);
  }
  return written;
}

bool parse_target(const char* text, Target* to) {
  const std::size_t length = std::strlen(text);
  if (length < 1 || length > 2)
    return false;
  to->coding = coding_number(text[0]);
  // A conversion is read back in its target: the names listing is written
  // only.
  if (!is_result_coding(to->coding) || !is_source_coding(to->coding))
    return false;
  to->mode = mode_none;
  if (length == 2) {
    if (text[1] == 's')
      to->mode = mode_s;
    else if (text[1] == 'u')
      to->mode = mode_u;
    else
      return false;
  }
  return true;
}

int usage_error(const std::string& what) {
  report_error("qirva-detect: %s; qirva-detect -x --help tells the usage\n",
               what.c_str());
  return exit_unreadable;
}

}  // namespace

bool asks_for_conversion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0)
      return false;
    if (std::strcmp(argv[i], "-x") == 0)
      return true;
  }
  return false;
}

int archive_main(int argc, char** argv) {
  reserve_standard_descriptors();
  Options options;
  std::vector<std::string> names;
  bool parsing = true;
  bool have_target = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* option) -> const char* {
      if (i + 1 >= argc)
        return nullptr;
      (void)option;
      return argv[++i];
    };
    if (!parsing || arg.empty() || arg[0] != '-' || arg == "-") {
      names.push_back(arg);
    } else if (arg == "--") {
      parsing = false;
    } else if (arg == "--help") {
      return print(usage_text) ? 0 : exit_output;
    } else if (arg == "-x") {
      const char* v = value("-x");
      if (v == nullptr || !parse_target(v, &options.to))
        return usage_error(
            "-x takes a coding to convert into: 0 to 9, A to E or G, with s "
            "or u after it for substitutions");
      have_target = true;
    } else if (arg == "-n") {
      options.preview = true;
    } else if (arg == "-r") {
      options.recursive = true;
    } else if (arg == "--touch") {
      options.touch = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "-o") {
      const char* v = value("-o");
      if (v == nullptr || *v == '\0')
        return usage_error("-o takes a directory");
      options.out_dir = v;
      while (options.out_dir.size() > 1 && options.out_dir.back() == '/')
        options.out_dir.pop_back();
    } else if (arg == "-j") {
      const char* v = value("-j");
      char* end = nullptr;
      options.jobs = v != nullptr ? std::strtol(v, &end, 10) : 0;
      if (v == nullptr || *end != '\0' || options.jobs < 1 ||
          options.jobs > 1024)
        return usage_error("-j takes a number of files, 1 to 1024");
    } else if (arg == "--include" || arg == "--exclude") {
      const char* v = value(arg.c_str());
      if (v == nullptr)
        return usage_error(arg + " takes a pattern");
      (arg == "--include" ? options.include : options.exclude).push_back(v);
    } else {
      return usage_error("Unknown option " + printable_name(arg.c_str()));
    }
  }
  if (!have_target)
    return usage_error("-x takes a result coding");
  if (names.empty())
    return usage_error("-x converts the files named, and none were");
  for (const std::string& name : names) {
    if (name == "-")
      return usage_error("-x converts files, not standard input");
  }
  install_signal_handlers();
  // A fatal signal waits until the batch in hand is whole and its lines
  // printed (run_items looks for it between batches), then the summary;
  // the run then ends by the signal, as the mask is restored.
  const FatalSignalsBlocked blocked;
  bool recovery_failed = false;
  if (!options.preview) {
    // What an interrupted run left: a file cut, its text kept beside it.
    for (const Recovered& r : recover_interrupted()) {
      report_error("qirva-detect: %s\n", r.line.c_str());
      recovery_failed |= r.failed;
    }
  }
  Walk walk(options);
  for (const std::string& name : names)
    walk.add_argument(name);
  long jobs = options.jobs;
  if (jobs == 0) {
    const long processors = platform::processors();
    jobs = processors > 0 ? std::min(processors, 64L) : 1;
  }
  Tally tally;
  const bool written = run_items(options, walk.items(), jobs, &tally);
  const std::string summary = tally.summary(options);
  std::fwrite(summary.data(), 1, summary.size(), stderr);
  if (!written)
    return exit_output;
  if (int err = platform::close_file(platform::standard_output);
      err != 0 && !platform::is_interrupted(err)) {
    report_error("qirva-detect: Can't write standard output: %s\n",
                 platform::error_text(err).c_str());
    return exit_output;
  }
  return recovery_failed ? exit_unreadable : tally.status();
}

}  // namespace qirva::archive
