/*
 * Translates element type codes into fixed names for display; the strings are literals, so callers
 * never free them.
 */
#include "bson/BSONType.h"

namespace bson {

const char* typeName(BSONType type) noexcept
{
    // There is no default case, so compilers that check enum switches can warn when a new
    // enumerator lacks a name.
    switch (type) {
    case MinKey: return "MinKey";
    case EOO: return "EOO";
    case NumberDouble: return "NumberDouble";
    case String: return "String";
    case Object: return "Object";
    case Array: return "Array";
    case BinData: return "BinData";
    case Undefined: return "Undefined";
    case jstOID: return "OID";
    case Bool: return "Bool";
    case Date: return "Date";
    case jstNULL: return "NULL";
    case RegEx: return "RegEx";
    case DBRef: return "DBRef";
    case Code: return "Code";
    case Symbol: return "Symbol";
    case CodeWScope: return "CodeWScope";
    case NumberInt: return "NumberInt";
    case Timestamp: return "Timestamp";
    case NumberLong: return "NumberLong";
    case NumberDecimal: return "NumberDecimal";
    case MaxKey: return "MaxKey";
    }
    // Reached when a raw code was cast to the enum, such as 20.
    return "Unknown";
}

} // namespace bson
