#pragma once

// Element type codes of BSON, under the names of the legacy C++ driver.

namespace bson {

enum BSONType {
    MinKey = -1,
    EOO = 0,
    NumberDouble = 1,
    String = 2,
    Object = 3,
    Array = 4,
    BinData = 5,
    Undefined = 6,
    jstOID = 7,
    Bool = 8,
    Date = 9,
    jstNULL = 10,
    RegEx = 11,
    DBRef = 12,
    Code = 13,
    Symbol = 14,
    CodeWScope = 15,
    NumberInt = 16,
    Timestamp = 17,
    NumberLong = 18,
    NumberDecimal = 19,
    MaxKey = 127
};

// Legacy name of the type ("NumberInt", "String", ...); "Unknown" for codes
// outside the list above.
const char* typeName(BSONType type) noexcept;

} // namespace bson
