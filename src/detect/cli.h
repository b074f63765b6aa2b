#ifndef QIRVA_DETECT_CLI_H_
#define QIRVA_DETECT_CLI_H_

#include <string>

namespace qirva::detect {

struct Verdict;

// Exit statuses of qirva-detect.
enum ExitStatus {
  exit_placed = 0,      // every file was placed
  exit_unplaced = 1,    // some file fits no coding
  exit_unreadable = 2,  // some file could not be read, or the command line
                        // was wrong
  exit_output = 3,      // standard output could not be written
};

// What the program prints for one file's verdict: its line and, with
// verbose, the lines of -v under it; or, for --json, its JSON object, one
// line. Both end with a line feed.
std::string verdict_text(const char* name, const Verdict& v, bool verbose);
std::string verdict_json(const char* name, const Verdict& v, bool verbose);

// The readings of a mixed file's parts, each once in the order they first
// come, and the number of parts: "5 CP1251, 1 UTF-8 (repaired) (3 parts)".
std::string part_summary(const Verdict& v);

// The whole program: parses the options, places each file and prints one
// line for it. Returns the exit status.
int detect_main(int argc, char** argv);

}  // namespace qirva::detect

#endif  // QIRVA_DETECT_CLI_H_
