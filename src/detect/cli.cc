#include "detect/cli.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/descriptors.h"
#include "console/json.h"
#include "console/output.h"
#include "console/version.h"
#include "detect/detector.h"
#include "platform/platform.h"
#include "registry/registry.h"

namespace qirva::detect {

namespace {

constexpr char usage_text[] =
    "USAGE: qirva-detect [-v] [--json] [FILE...]\n"
    "       qirva-detect --version   output version information and exit\n"
    "       qirva-detect --help      display this help and exit\n"
    "       qirva-detect -x TO [OPTION]... FILE|DIR...\n"
    "                                convert files into coding TO where that\n"
    "                                is exact (qirva-detect -x 1 --help)\n"
    "Tells which qirva coding each FILE (standard input for none or \"-\") is\n"
    "in, one line a file: \"FILE: X Label\", where X is the letter to use as\n"
    "the source coding of a qirva translation. \"(reads the same as ...)\"\n"
    "lists other codings that read the file as the same text; \"(unclear:\n"
    "...)\" lists codings that read it as another text almost as well, so\n"
    "that X is no safe choice; \"; repair: T1 T2\" gives translations that\n"
    "undo earlier wrong conversions: qirva T1 FILE | qirva T2 writes the\n"
    "original text in UTF-8. \"FILE: ?\" means that no coding reads it as\n"
    "Russian text. \"FILE: mixed: X Label, ... (N parts)\" names the codings\n"
    "of the runs of lines of a file that mixes codings.\n"
    "  -v      also list the chosen coding and the next candidates with the\n"
    "          cost of each reading in bits, and the margin: how many bits\n"
    "          more the best reading of another text costs; for a mixed\n"
    "          file, its parts with their lines and bytes\n"
    "  --json  one JSON object a line instead, with the members \"file\"\n"
    "          (and \"file_hex\" for a name that is not UTF-8), \"kind\"\n"
    "          (placed, ascii, unknown, mixed, error), \"coding\", \"label\",\n"
    "          \"same\", \"unclear\", \"margin\", \"repair\", \"reason\" (of\n"
    "          an error), \"parts\" (of a mixed file) and, with -v,\n"
    "          \"candidates\"\n"
    "Exit status: 0 every file placed, 1 some file not, 2 some file not "
    "read,\n"
    "3 standard output not written.\n";

constexpr char version_line[] = "qirva-detect V" QIRVA_VERSION "\n";

struct Options {
  bool verbose = false;
  bool json = false;
};

// The letters of codings, each after a space.
std::string letter_list(const std::vector<int>& list) {
  std::string text;
  for (int n : list) {
    text += ' ';
    text += coding_letter(n);
  }
  return text;
}

// What -v lists: the chosen reading and the next ones, when there are any.
std::vector<Ranked> candidates(const Verdict& v) {
  std::vector<Ranked> list;
  if (v.kind != Verdict::unknown || !v.next.empty())
    list.push_back(v.chosen);
  list.insert(list.end(), v.next.begin(), v.next.end());
  return list;
}

// Whether -v shows the margin: when a reading of another text is there.
bool shows_margin(const Verdict& v) {
  return !v.next.empty() || v.margin != 0;
}

const char* kind_name(Verdict::Kind kind) {
  switch (kind) {
    case Verdict::unknown:
      return "unknown";
    case Verdict::ascii:
      return "ascii";
    case Verdict::placed:
      return "placed";
    case Verdict::mixed:
      return "mixed";
  }
  return "unknown";
}

// The members a JSON line of a file starts with: its name, and its exact
// bytes too when the name is not UTF-8.
std::string json_file(const char* name) {
  bool valid = true;
  std::string text = "{\"file\":" + json_string(name, &valid);
  if (!valid)
    text += ",\"file_hex\":\"" + hex_digits(name) + "\"";
  return text;
}

std::string json_letter(int n) {
  return std::string{'"', coding_letter(n), '"'};
}

std::string json_letters(const std::vector<int>& list) {
  std::string text = "[";
  for (int n : list) {
    if (text.size() > 1)
      text += ',';
    text += json_letter(n);
  }
  return text + "]";
}

// What the line says of a placed reading after its coding: the codings that
// read the same, the unclear ones, and the repair.
std::string reading_details(const Verdict& v) {
  std::string text;
  if (!v.same.empty())
    text += " (reads the same as" + letter_list(v.same) + ")";
  if (!v.unclear.empty())
    text += " (unclear:" + letter_list(v.unclear) + ")";
  if (v.repair.steps > 0) {
    text += "; repair:";
    for (int i = 0; i < v.repair.steps; ++i) {
      text += ' ';
      text += v.repair.translations[i];
    }
  }
  return text;
}

// A label without what its brackets add: "CP1251", "Main".
std::string short_label(int n) {
  const std::string_view label = codings[n].label;
  return std::string(label.substr(0, label.find(" (")));
}

// The members of a reading: the coding, what reads the same, the doubt and
// the repair, in the numbers of the text line.
std::string reading_json(const Verdict& v) {
  std::string text;
  if (v.kind == Verdict::unknown) {
    text += ",\"coding\":null,\"label\":null";
  } else {
    text += ",\"coding\":" + json_letter(v.coding) +
            ",\"label\":" + json_string(codings[v.coding].label);
  }
  const std::vector<int> none;
  text +=
      ",\"same\":" + json_letters(v.kind == Verdict::placed ? v.same : none);
  text += ",\"unclear\":" +
          json_letters(v.kind == Verdict::placed ? v.unclear : none);
  text += ",\"margin\":" + json_number(v.margin, 1);
  text += ",\"repair\":[";
  for (int i = 0; i < v.repair.steps; ++i) {
    if (i > 0)
      text += ',';
    text += json_string(v.repair.translations[i]);
  }
  return text + ']';
}

// Opens a file to read, again after an interruption: 0 with the descriptor
// in *fd, or the errno value of the failed open.
int open_input(const char* name, int* fd) {
  *fd = platform::open_for_reading(name);
  return *fd >= 0 ? 0 : platform::last_error();
}

// Says that a file could not be read; in JSON, its line says so too, so
// that a script sees every file. Returns the exit status.
int unreadable(const char* name, int err, const Options& options,
               std::string* out) {
  report_error("qirva-detect: Can't read %s: %s\n",
               printable_name(name).c_str(), platform::error_text(err).c_str());
  if (options.json) {
    *out = json_file(name) + ",\"kind\":\"error\",\"reason\":" +
           json_string(platform::error_text(err)) + "}\n";
  }
  return exit_unreadable;
}

// Places one file and puts what is to be printed for it in *out; returns
// its exit status.
int place(Transcoder& transcoder, const char* name, const Options& options,
          std::string* out) {
  const bool standard_input = std::strcmp(name, "-") == 0;
  int fd = platform::standard_input;
  if (!standard_input) {
    if (int err = open_input(name, &fd); err != 0)
      return unreadable(name, err, options, out);
  }
  Verdict verdict;
  int err = detect(transcoder, fd, &verdict);
  if (!standard_input)
    platform::close_file(fd);
  if (err != 0)
    return unreadable(name, err, options, out);
  *out = options.json ? verdict_json(name, verdict, options.verbose)
                      : verdict_text(name, verdict, options.verbose);
  return verdict.kind == Verdict::unknown ? exit_unplaced : exit_placed;
}

void report_output_error(int err) {
  report_error("qirva-detect: Can't write standard output: %s\n",
               platform::error_text(err).c_str());
}

// Writes text on standard output at once, so that the lines and the
// messages on standard error come in their order. False, with the message
// given, when the write failed: the output is then lost, and so would be
// the lines of the files still to come.
bool print(std::string_view text) {
  const int err = write_all_stdout(text.data(), text.size());
  if (err == 0)
    return true;
  report_output_error(err);
  return false;
}

// Closes standard output, the last chance to hear of a write that failed
// late (as on a network file system), and returns status, or exit_output
// when the close failed.
int close_output(int status) {
  if (const int err = platform::close_file(platform::standard_output);
      err != 0 && !platform::is_interrupted(err)) {
    report_output_error(err);
    return exit_output;
  }
  return status;
}

}  // namespace

std::string part_summary(const Verdict& v) {
  std::vector<std::string> seen;
  for (const Part& p : v.parts) {
    std::string reading{coding_letter(p.verdict.coding)};
    reading += ' ' + short_label(p.verdict.coding);
    if (p.verdict.repair.steps > 0)
      reading += " (repaired)";
    if (!p.verdict.unclear.empty())
      reading += " (unclear)";
    if (std::find(seen.begin(), seen.end(), reading) == seen.end())
      seen.push_back(reading);
  }
  std::string text;
  for (const std::string& reading : seen)
    text += (text.empty() ? "" : ", ") + reading;
  return text + " (" + std::to_string(v.parts.size()) + " parts)";
}

// The name is shown as qirva's messages show names: control bytes escaped,
// so that a name cannot forge a line or drive the terminal.
std::string verdict_text(const char* name, const Verdict& v, bool verbose) {
  std::string text = printable_name(name);
  text += ": ";
  switch (v.kind) {
    case Verdict::unknown:
      text += "?";
      break;
    case Verdict::ascii:
      text += coding_letter(v.coding);
      text += ' ';
      text += codings[v.coding].label;
      text += " (plain ASCII)";
      break;
    case Verdict::placed:
      text += coding_letter(v.coding);
      text += ' ';
      text += codings[v.coding].label;
      text += reading_details(v);
      break;
    case Verdict::mixed:
      text += "mixed: " + part_summary(v);
      break;
  }
  text += '\n';
  if (!verbose)
    return text;
  if (v.kind == Verdict::mixed) {
    for (const Part& p : v.parts) {
      text += "  lines " + std::to_string(p.first_line) + "-" +
              std::to_string(p.last_line) + " (bytes " +
              std::to_string(p.offset) + "-" +
              std::to_string(p.offset + p.length - 1) + "): ";
      text += coding_letter(p.verdict.coding);
      text += ' ';
      text += codings[p.verdict.coding].label;
      text += reading_details(p.verdict) + ", " +
              fixed_point(p.verdict.chosen.bits, 1) + " bits, " +
              fixed_point(p.verdict.chosen.bits_per_character, 2) +
              " a character\n";
    }
    return text;
  }
  for (const Ranked& r : candidates(v)) {
    text += "  ";
    text += coding_letter(r.coding);
    text += ' ';
    text += codings[r.coding].label;
    text += ": " + fixed_point(r.bits, 1) + " bits, " +
            fixed_point(r.bits_per_character, 2) + " a character\n";
  }
  if (shows_margin(v))
    text += "  margin: " + fixed_point(v.margin, 1) + " bits\n";
  return text;
}

// The members the manual lists: the facts of the text line, in the same
// numbers.
std::string verdict_json(const char* name, const Verdict& v, bool verbose) {
  std::string text = json_file(name);
  text += ",\"kind\":\"";
  text += kind_name(v.kind);
  text += '"';
  if (v.kind == Verdict::mixed) {
    text +=
        ",\"coding\":null,\"label\":null,\"same\":[],\"unclear\":[]"
        ",\"margin\":0.0,\"repair\":[],\"parts\":[";
    for (std::size_t i = 0; i < v.parts.size(); ++i) {
      const Part& p = v.parts[i];
      if (i > 0)
        text += ',';
      text += "{\"lines\":[" + std::to_string(p.first_line) + "," +
              std::to_string(p.last_line) +
              "],\"offset\":" + std::to_string(p.offset) +
              ",\"length\":" + std::to_string(p.length) +
              reading_json(p.verdict) +
              ",\"bits\":" + json_number(p.verdict.chosen.bits, 1) + "}";
    }
    return text + "]}\n";
  }
  text += reading_json(v);
  if (verbose) {
    text += ",\"candidates\":[";
    bool first = true;
    for (const Ranked& r : candidates(v)) {
      if (!first)
        text += ',';
      first = false;
      text +=
          "{\"coding\":" + json_letter(r.coding) +
          ",\"label\":" + json_string(codings[r.coding].label) +
          ",\"bits\":" + json_number(r.bits, 1) +
          ",\"bits_per_character\":" + json_number(r.bits_per_character, 2) +
          "}";
    }
    text += ']';
  }
  return text + "}\n";
}

int detect_main(int argc, char** argv) {
  // The files opened below must not take a closed standard descriptor:
  // standard input would read one of them, and the lines would go into it.
  reserve_standard_descriptors();
  Options options;
  std::vector<const char*> names;
  bool parsing = true;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (parsing && std::strcmp(arg, "--") == 0) {
      parsing = false;
    } else if (parsing && std::strcmp(arg, "--help") == 0) {
      return print(usage_text) ? close_output(exit_placed) : exit_output;
    } else if (parsing && std::strcmp(arg, "--version") == 0) {
      return print(version_line) ? close_output(exit_placed) : exit_output;
    } else if (parsing && std::strcmp(arg, "-v") == 0) {
      options.verbose = true;
    } else if (parsing && std::strcmp(arg, "--json") == 0) {
      options.json = true;
    } else if (parsing && arg[0] == '-' && arg[1] != '\0') {
      report_error(
          "qirva-detect: Unknown option %s; qirva-detect --help "
          "tells the usage\n",
          printable_name(arg).c_str());
      return exit_unreadable;
    } else {
      names.push_back(arg);
    }
  }
  if (names.empty())
    names.push_back("-");
  Transcoder transcoder;
  int status = exit_placed;
  for (const char* name : names) {
    std::string out;
    int got = place(transcoder, name, options, &out);
    if (got > status)
      status = got;
    if (!print(out))
      return exit_output;
  }
  return close_output(status);
}

}  // namespace qirva::detect
