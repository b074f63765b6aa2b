/*
 * Ties coding numbers to their letters and labels, and resets the registry's shared conversion
 * state with ASCII mapped to itself.
 */
#include "detect/registry_use.h"

#include "registry/registry.h"
#include "registry/state.h"

namespace qirva::detect {

void begin_conversion() {
  reset_conversion_state();
  for (int i = 0; i < 128; ++i)
    byte_to_unicode[i] = i;
}

char coding_letter(int n) {
  // No bounds check: n must be 0 to 16; 10 gives 'A'.
  return "0123456789ABCDEFG"[n];
}

int coding_of_letter(char letter) {
  for (int n = 0; n < coding_count; ++n) {
    // Case matters: 'a' matches nothing and ends in -1.
    if (coding_letter(n) == letter)
      return n;
  }
  return -1;
}

const char* coding_label(int n) {
  return coding_labels[n];
}

}  // namespace qirva::detect
