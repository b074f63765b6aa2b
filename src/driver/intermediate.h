#ifndef QIRVA_DRIVER_INTERMEDIATE_H_
#define QIRVA_DRIVER_INTERMEDIATE_H_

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
  // Set while the destination is the source itself and has been cut: the
  // file then holds the only copy of the text and must survive any failure.
  volatile std::sig_atomic_t only_copy = 0;
  // What the signal handler writes when it keeps the file, made in advance
  // because a handler may not format text.
  char kept_message[96] = {};
  int kept_message_length = 0;
};

extern IntermediateFile intermediate;

// Installs the handlers that remove (or keep) the intermediate file when a
// signal ends the run, and ignores SIGXFSZ so that a file-size limit shows as
// a write error. Safe to call more than once.
void install_signal_handlers();

// Creates the intermediate file. Returns 0, or the errno of the failure.
int create_intermediate();

// Marks the file as the only copy of the text, or no longer so.
void set_only_copy(bool only, char result_letter);

// Closes the descriptor and removes the file.
void remove_intermediate();

// Closes the descriptor and leaves the file where it is.
void keep_intermediate();

}  // namespace qirva

#endif  // QIRVA_DRIVER_INTERMEDIATE_H_
