#ifndef QIRVA_INPLACE_INTERMEDIATE_H_
#define QIRVA_INPLACE_INTERMEDIATE_H_

#include <csignal>

#include "platform/platform.h"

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
// signal that would end the process arrives (on Windows: Ctrl-C, Ctrl-Break,
// the closing of the console), and ignores SIGXFSZ so that a file-size limit
// shows as a write error. Signals ignored when the program started stay
// ignored. Safe to call more than once.
void install_signal_handlers();

// Blocks the signals the handlers catch for as long as it lives, when asked
// to, then restores the mask as it was: signals blocked before stay blocked.
class FatalSignalsBlocked {
 public:
  explicit FatalSignalsBlocked(bool block = true);
  ~FatalSignalsBlocked();
  FatalSignalsBlocked(const FatalSignalsBlocked&) = delete;
  FatalSignalsBlocked& operator=(const FatalSignalsBlocked&) = delete;

 private:
  bool blocked_;
  platform::HeldEvents saved_{};
};

// Owns the intermediate file from its creation to the end of the run. When
// it is released, by the run or by its own end on whatever path the run
// leaves, it keeps the file if the file holds the only copy of the text and
// removes it otherwise; either way it closes the descriptor and clears the
// mark.
class IntermediateGuard {
 public:
  IntermediateGuard() = default;
  ~IntermediateGuard() { release(); }
  IntermediateGuard(const IntermediateGuard&) = delete;
  IntermediateGuard& operator=(const IntermediateGuard&) = delete;

  // Creates the file. Returns 0, or the error of the failure.
  int create();
  // Keeps or removes the file; does nothing once done, or if none was made.
  void release();

 private:
  bool owned_ = false;
};

// Creates a file of its own for a text, exclusively, in the current
// directory, under the name the intermediate file has: name is filled in.
// Returns 0 with the descriptor in *fd, or the error of the failure.
int create_text_file(char (&name)[sizeof "qirvaXXXXXX"], int* fd);

// Makes the file's bytes and its name in the directory durable. Returns 0,
// or the error of the failure.
int sync_intermediate();

// fdatasync (FlushFileBuffers) for any file, a file system that cannot sync
// taken as synced. Returns 0, or the error of the failure.
int sync_file_data(int fd);

// Sets the file's offset back to its start, for the encode pass. Returns 0,
// or the error of the failure.
int rewind_intermediate();

// Prepares what a signal prints after "Interrupted: " while the file is the
// only copy: "the text is kept in NAME; translation T converts it". Call
// before the mark is set.
void prepare_kept_message(const char* kept_name, const char* translation);

// Marks the file as the only copy of the text, or no longer so.
void set_only_copy(bool only);

}  // namespace qirva

#endif  // QIRVA_INPLACE_INTERMEDIATE_H_
