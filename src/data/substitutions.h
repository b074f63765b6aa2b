#ifndef QIRVA_DATA_SUBSTITUTIONS_H_
#define QIRVA_DATA_SUBSTITUTIONS_H_

#include <cstdint>

namespace qirva {

// One mode s text: what an encoder writes for code_point when its coding has
// no byte for it.
struct Substitution {
  std::int32_t code_point;
  const char* text;
};

// Ascending by code point, no code point twice; substitution_count entries,
// as many as the table is long.
extern const Substitution substitution_table[];
extern const int substitution_count;

}  // namespace qirva

#endif  // QIRVA_DATA_SUBSTITUTIONS_H_
