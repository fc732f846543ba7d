// The analyser's error codes: one row per code with its name and message. The
// code recorded in gLastError is one of these; GetErrorMessage gives the
// message.
#ifndef QUORPEL_PCL6_ERRORCODES_H
#define QUORPEL_PCL6_ERRORCODES_H

namespace pcl6 {

// clang-format off
#define QUORPEL_PCL6_ERROR_CODES(X)                                                                \
    X(0, ERROR_NONE, "")                                                                           \
    X(1, ERROR_NOT_OPENED, "The file is not opened.")                                              \
    X(2, ERROR_UNKNOWN_FORMAT, "Unknown format of a file.")                                        \
    X(3, ERROR_UNKNOWN_TAG, "Unknown PCL6 tag.")                                                   \
    X(4, ERROR_UNEXPECTED_END, "The unexpected end of a file.")                                    \
    X(5, ERROR_NOT_DISASSEMBLED, "File not disassembled.")                                         \
    X(6, ERROR_PAGES_UNEVEN, "It is not probably correct to count up pages.")                      \
    X(7, ERROR_ATTRIBUTE_ID, "Not the correct identifier of attribute")                            \
    X(8, ERROR_DATA_BLOCK, "Not a correct block of the data.")                                     \
    X(9, ERROR_ATTRIBUTE_SET, "The set of attributes is not correct.")                             \
    X(10, ERROR_LINE, "The string operator is not correct.")                                       \
    X(11, ERROR_EMBED_DATA, "The embed data is not correct.")                                      \
    X(12, ERROR_DATA_ARRAY, "Can not read of data array.")                                         \
    X(13, ERROR_DATA_MEMORY, "Can not allocated of data array.")                                   \
    X(14, ERROR_OBJECT_MEMORY, "Can not allocated of object.")
// clang-format on

#define QUORPEL_ERROR_CODE(CODE, NAME, MESSAGE) NAME = CODE,
// Each row of the list expands to NAME = CODE, so the row of 10 gives ERROR_LINE = 10. The numbers
// come from the list, not from the order of the enumerators.
enum TErrorCode { QUORPEL_PCL6_ERROR_CODES(QUORPEL_ERROR_CODE) };
#undef QUORPEL_ERROR_CODE

// Both pointers refer to string literals, which live as long as the program, so nobody frees them.
struct CErrorRow {
    int code;
    const char* name;
    const char* message;
};

// #NAME turns the enumerator's own identifier into text, so the name in a row cannot drift from
// the enum.
#define QUORPEL_ERROR_ROW(CODE, NAME, MESSAGE) {CODE, #NAME, MESSAGE},
constexpr CErrorRow ERROR_CODES[] = {QUORPEL_PCL6_ERROR_CODES(QUORPEL_ERROR_ROW)};
#undef QUORPEL_ERROR_ROW

// Codes 0 to 14 make 15 rows. GetErrorMessage tests a code against this bound before it indexes
// the table, and answers an empty text outside it.
constexpr int ERROR_CODE_COUNT = static_cast<int>(sizeof(ERROR_CODES) / sizeof(ERROR_CODES[0]));

namespace detail {
// Evaluated at compile time by the assertion below. A gap, a duplicate or a row out of order makes
// some index differ from its code: with row 7 removed, index 7 would hold code 8.
constexpr bool CodesAreTheirRows() {
    for (int i = 0; i < ERROR_CODE_COUNT; ++i) {
        if (ERROR_CODES[i].code != i) {
            return false;
        }
    }
    return true;
}
} // namespace detail
// GetErrorMessage uses the code directly as the index, so a misplaced row would give another
// code's message; here it stops the build instead.
static_assert(detail::CodesAreTheirRows(), "each code stands in the row of its number");

} // namespace pcl6

#endif
