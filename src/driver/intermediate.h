#ifndef QIRVA_DRIVER_INTERMEDIATE_H_
#define QIRVA_DRIVER_INTERMEDIATE_H_

#include <signal.h>

#include <csignal>

namespace qirva {

// The intermediate file that carries the text between the two passes. It is
// created exclusively in the current directory and reached only through the
// descriptor kept from its creation: reopening it by name would let anyone
// who can write the directory swap the file between the passes. The name
// serves only to remove it, and to tell the user where the text is when the
// file has to be kept.
struct IntermediateFile {
  char name[sizeof "qirvaXXXXXX"] = {};
  int fd = -1;
  // Set while the file exists under name; read by the signal handler.
  volatile std::sig_atomic_t exists = 0;
  // Set while the destination has been cut and nothing else holds the text:
  // the file then holds the only copy and must survive any failure.
  volatile std::sig_atomic_t only_copy = 0;
  // What the signal handler writes when it keeps the file, made in advance
  // because a handler may not format text. Long enough for a path of the
  // longest length with every byte escaped.
  char kept_message[20000] = {};
  int kept_message_length = 0;
};

extern IntermediateFile intermediate;

// Installs the handlers that remove (or keep) the intermediate file when a
// signal that would end the process arrives, and ignores SIGXFSZ so that a
// file-size limit shows as a write error. Signals ignored when the program
// started stay ignored. Safe to call more than once.
void install_signal_handlers();

// Blocks the signals the handlers catch, and gives back the mask to restore.
sigset_t block_fatal_signals();
// Restores the mask block_fatal_signals gave: signals that were blocked
// before stay blocked.
void restore_signal_mask(const sigset_t& saved);

// Creates the intermediate file. Returns 0, or the errno of the failure.
int create_intermediate();

// Makes the file's bytes and its name in the directory durable. Returns 0,
// or the errno of the failure.
int sync_intermediate();

// Prepares what a signal prints after "Interrupted: " while the file is the
// only copy: "the text is kept in NAME; translation T converts it". Call
// before the mark is set.
void prepare_kept_message(const char* kept_name, const char* translation);

// Marks the file as the only copy of the text, or no longer so.
void set_only_copy(bool only);

// Closes the descriptor and removes the file.
void remove_intermediate();

// Closes the descriptor and leaves the file where it is.
void keep_intermediate();

}  // namespace qirva

#endif  // QIRVA_DRIVER_INTERMEDIATE_H_
