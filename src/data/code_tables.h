#ifndef QIRVA_DATA_CODE_TABLES_H_
#define QIRVA_DATA_CODE_TABLES_H_

#include <array>
#include <cstdint>

namespace qirva {

// The code points of bytes 0x80..0xFF of one single-byte coding: entry i is
// byte 0x80 + i. 0 means the byte stands for no character.
using CodeTable = std::array<std::int32_t, 128>;

extern const CodeTable koi8r_table;                 // 2, also C, D, E
extern const CodeTable cp866_table;                 // 3
extern const CodeTable iso8859_5_table;             // 4
extern const CodeTable cp1251_table;                // 5
extern const CodeTable mac_cyrillic_table;          // 6
extern const CodeTable modified_alternative_table;  // 7
extern const CodeTable alternative_table;           // 8
extern const CodeTable main_table;                  // 9
extern const CodeTable bulgarian_table;             // A
extern const CodeTable koi8_table;                  // B

}  // namespace qirva

#endif  // QIRVA_DATA_CODE_TABLES_H_
