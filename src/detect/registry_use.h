#ifndef QIRVA_DETECT_REGISTRY_USE_H_
#define QIRVA_DETECT_REGISTRY_USE_H_

// The few facts of the registry the detector uses, in one place.

namespace qirva::detect {

// Puts the shared conversion state where a run without a substitution mode
// begins its decode pass.
void begin_conversion();

// The letter of coding n, and its label as qirva's usage text gives it.
char coding_letter(int n);
const char* coding_label(int n);
// The coding a letter names, or -1.
int coding_of_letter(char letter);

}  // namespace qirva::detect

#endif  // QIRVA_DETECT_REGISTRY_USE_H_
