#ifndef QIRVA_DETECT_CLI_H_
#define QIRVA_DETECT_CLI_H_

namespace qirva::detect {

// Exit statuses of qirva-detect.
enum ExitStatus {
  exit_placed = 0,      // every file was placed
  exit_unplaced = 1,    // some file fits no coding
  exit_unreadable = 2,  // some file could not be read, or the command line
                        // was wrong
};

// The whole program: parses the options, places each file and prints one
// line for it. Returns the exit status.
int detect_main(int argc, char** argv);

}  // namespace qirva::detect

#endif  // QIRVA_DETECT_CLI_H_
