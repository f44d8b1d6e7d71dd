#pragma once

// Turns a record's field table (FieldTable.h) into its BSON writer and
// reader, its text forms, its description and its comparison. Included only
// by the records' own sources.

#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bson/bson.h"
#include "host/traderstructs/FieldTable.h"

namespace kpservice {
namespace fields {

// ---- scalar values (FieldCodec.cpp) ----------------------------------------

// The value as the builders take it: int32 -> int, int64 -> long long,
// uint64 -> long long with the same 64 bits (BSON has no unsigned integer).
inline int bsonScalar(int32_t value)
{
    return value;
}
inline long long bsonScalar(int64_t value)
{
    return value;
}
long long bsonScalar(uint64_t value);
inline double bsonScalar(double value)
{
    return value;
}
inline bool bsonScalar(bool value)
{
    return value;
}
inline const std::string& bsonScalar(const std::string& value)
{
    return value;
}

// Each reads element into value when its type fits; otherwise it throws
// bson::BSONException (strict) or returns leaving value as it was.
void readScalar(const bson::BSONElement& element, const char* name, bool strict, int32_t& value);
void readScalar(const bson::BSONElement& element, const char* name, bool strict, int64_t& value);
void readScalar(const bson::BSONElement& element, const char* name, bool strict, uint64_t& value);
void readScalar(const bson::BSONElement& element, const char* name, bool strict, double& value);
void readScalar(const bson::BSONElement& element, const char* name, bool strict, bool& value);
void readScalar(const bson::BSONElement& element, const char* name, bool strict,
                std::string& value);

void printScalar(std::ostream& out, int32_t value);
void printScalar(std::ostream& out, int64_t value);
void printScalar(std::ostream& out, uint64_t value);
void printScalar(std::ostream& out, double value);
void printScalar(std::ostream& out, bool value);
void printScalar(std::ostream& out, const std::string& value);

// False for the no-value marks (kNoInt, kNoPrice within 1e-5, 0 for the
// unsigned word, the empty text).
bool scalarHasValue(int32_t value);
bool scalarHasValue(int64_t value);
bool scalarHasValue(uint64_t value);
bool scalarHasValue(double value);
bool scalarHasValue(bool value);
bool scalarHasValue(const std::string& value);

// Doubles bit for bit, the rest by ==.
bool sameScalar(double a, double b);
template <class T>
bool sameScalar(const T& a, const T& b)
{
    return a == b;
}

const char* scalarTypeName(int32_t);
const char* scalarTypeName(int64_t);
const char* scalarTypeName(uint64_t);
const char* scalarTypeName(double);
const char* scalarTypeName(bool);
const char* scalarTypeName(const std::string&);

// Throws bson::BSONException naming the field and both types.
[[noreturn]] void throwWrongType(const char* name, const char* expected, int actualType);
[[noreturn]] void throwBadEntry(const char* name, const std::string& why, bool tooMany);

int elementType(const bson::BSONElement& element);
// Elements of a document or an array, in stored order.
std::vector<bson::BSONElement> elementsOf(const bson::BSONObj& obj);
// Decimal int32 key, or false.
bool parseIntKey(const char* key, int& value);

constexpr int kTypeObject = 0x03;
constexpr int kTypeArray = 0x04;

// ---- kinds of members --------------------------------------------------------

template <class T, class = void>
struct HasTable : std::false_type {};
template <class T>
struct HasTable<T, std::void_t<decltype(T::fieldTable())>> : std::true_type {};

template <class T>
struct IsFixedList : std::false_type {};
template <class T, std::size_t N>
struct IsFixedList<std::array<T, N>> : std::true_type {};

template <class T>
struct IsList : std::false_type {};
template <class T, class A>
struct IsList<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsIntMap : std::false_type {};
template <class T, class C, class A>
struct IsIntMap<std::map<int, T, C, A>> : std::true_type {};

template <class Table, class Visit>
void forEachField(const Table& table, Visit&& visit)
{
    std::apply([&](const auto&... entry) { (visit(entry), ...); }, table);
}

template <class Record>
void writeFields(bson::BSONObjBuilder& builder, const Record& record);
template <class Record>
void readFields(const bson::BSONObj& obj, bool strict, Record& record);
template <class Record>
void printFields(std::ostream& out, const Record& record, bool logForm);
template <class Record>
bool hasAnyValue(const Record& record);
template <class Record>
bool sameFields(const Record& a, const Record& b);
template <class Record>
std::string describeFields();

// ---- one value of any kind ---------------------------------------------------

// Where a value goes: under a key of a document, or as the next entry of an
// array. Sub-documents and arrays are written in place.
struct DocumentSlot {
    bson::BSONObjBuilder& builder;
    const char* key;

    template <class V>
    void put(const V& value)
    {
        builder.append(key, value);
    }
    bson::BSONObjBuilder object() { return builder.subobjStart(key); }
    bson::BSONArrayBuilder array() { return builder.subarrayStart(key); }
};

struct ArraySlot {
    bson::BSONArrayBuilder& builder;

    template <class V>
    void put(const V& value)
    {
        builder.append(value);
    }
    bson::BSONObjBuilder object() { return builder.subobjStart(); }
    bson::BSONArrayBuilder array() { return builder.subarrayStart(); }
};

template <class T, class Slot>
void writeValue(Slot slot, const T& value)
{
    if constexpr (HasTable<T>::value) {
        bson::BSONObjBuilder sub = slot.object();
        writeFields(sub, value);
    } else if constexpr (IsFixedList<T>::value || IsList<T>::value) {
        bson::BSONArrayBuilder list = slot.array();
        for (const auto& entry : value)
            writeValue(ArraySlot{list}, entry);
    } else if constexpr (IsIntMap<T>::value) {
        bson::BSONObjBuilder map = slot.object();
        for (const auto& [entryKey, entry] : value)
            writeValue(DocumentSlot{map, std::to_string(entryKey).c_str()}, entry);
    } else {
        slot.put(bsonScalar(value));
    }
}

// A sub-document fills the fields it names of value.
template <class T>
void readValue(const bson::BSONElement& element, const char* name, bool strict, T& value)
{
    if constexpr (HasTable<T>::value) {
        if (elementType(element) != kTypeObject) {
            if (strict)
                throwWrongType(name, "object", elementType(element));
            return;
        }
        readFields(element.embeddedObject(), strict, value);
    } else if constexpr (IsFixedList<T>::value || IsList<T>::value) {
        if (elementType(element) != kTypeArray) {
            if (strict)
                throwWrongType(name, "array", elementType(element));
            return;
        }
        // Positions follow the entries' keys, as the BSON library reads
        // arrays; a position no entry fills is an EOO element.
        const std::vector<bson::BSONElement> entries = element.Array();
        if constexpr (IsFixedList<T>::value) {
            if (entries.size() > value.size() && strict)
                throwBadEntry(name, "more entries than the record holds", true);
            for (std::size_t i = 0; i < entries.size() && i < value.size(); ++i)
                if (!entries[i].eoo())
                    readValue(entries[i], name, strict, value[i]);
        } else {
            T fresh;
            fresh.reserve(entries.size());
            for (const bson::BSONElement& entry : entries) {
                typename T::value_type item;
                if (!entry.eoo())
                    readValue(entry, name, strict, item);
                fresh.push_back(std::move(item));
            }
            value.swap(fresh);
        }
    } else if constexpr (IsIntMap<T>::value) {
        if (elementType(element) != kTypeObject) {
            if (strict)
                throwWrongType(name, "object", elementType(element));
            return;
        }
        T fresh;
        for (const bson::BSONElement& entry : elementsOf(element.embeddedObject())) {
            int entryKey = 0;
            if (!parseIntKey(entry.fieldName(), entryKey)) {
                if (strict)
                    throwBadEntry(name, std::string("key is not an int: ") + entry.fieldName(),
                                  false);
                continue;
            }
            typename T::mapped_type item;
            readValue(entry, name, strict, item);
            fresh[entryKey] = std::move(item);
        }
        value.swap(fresh);
    } else {
        readScalar(element, name, strict, value);
    }
}

template <class T>
bool valueHasValue(const T& value)
{
    if constexpr (HasTable<T>::value) {
        return hasAnyValue(value);
    } else if constexpr (IsFixedList<T>::value || IsList<T>::value || IsIntMap<T>::value) {
        for (const auto& entry : value) {
            if constexpr (IsIntMap<T>::value) {
                if (valueHasValue(entry.second))
                    return true;
            } else if (valueHasValue(entry)) {
                return true;
            }
        }
        return false;
    } else {
        return scalarHasValue(value);
    }
}

template <class T>
void printValue(std::ostream& out, const T& value, bool logForm)
{
    if constexpr (HasTable<T>::value) {
        out << '{';
        printFields(out, value, logForm);
        out << '}';
    } else if constexpr (IsFixedList<T>::value || IsList<T>::value) {
        out << '[';
        bool first = true;
        for (const auto& entry : value) {
            if (!first)
                out << ", ";
            first = false;
            printValue(out, entry, logForm);
        }
        out << ']';
    } else if constexpr (IsIntMap<T>::value) {
        out << '{';
        bool first = true;
        for (const auto& [entryKey, entry] : value) {
            if (!first)
                out << ", ";
            first = false;
            out << entryKey << ':';
            printValue(out, entry, logForm);
        }
        out << '}';
    } else if (logForm || scalarHasValue(value)) {
        printScalar(out, value);
    } else {
        out << '-';
    }
}

template <class T>
bool sameValue(const T& a, const T& b)
{
    if constexpr (HasTable<T>::value) {
        return sameFields(a, b);
    } else if constexpr (IsFixedList<T>::value || IsList<T>::value) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameValue(a[i], b[i]))
                return false;
        return true;
    } else if constexpr (IsIntMap<T>::value) {
        if (a.size() != b.size())
            return false;
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
            if (ia->first != ib->first || !sameValue(ia->second, ib->second))
                return false;
        return true;
    } else {
        return sameScalar(a, b);
    }
}

template <class T>
std::string describeValue()
{
    if constexpr (HasTable<T>::value) {
        return describeFields<T>();
    } else if constexpr (IsFixedList<T>::value) {
        return "[" + std::to_string(std::tuple_size<T>::value) + "]" +
               describeValue<typename T::value_type>();
    } else if constexpr (IsList<T>::value) {
        return "[]" + describeValue<typename T::value_type>();
    } else if constexpr (IsIntMap<T>::value) {
        return "map<int>" + describeValue<typename T::mapped_type>();
    } else {
        return scalarTypeName(T{});
    }
}

// ---- whole records -----------------------------------------------------------

template <class Record>
void writeFields(bson::BSONObjBuilder& builder, const Record& record)
{
    forEachField(Record::fieldTable(), [&](const auto& entry) {
        writeValue(DocumentSlot{builder, entry.key}, record.*(entry.member));
    });
}

template <class Record>
void readFields(const bson::BSONObj& obj, bool strict, Record& record)
{
    forEachField(Record::fieldTable(), [&](const auto& entry) {
        const bson::BSONElement element = obj.getField(entry.key);
        if (!element.eoo())
            readValue(element, entry.name, strict, record.*(entry.member));
    });
}

// Full form: "name=value, ..." with "-" for no-value marks. Log form: only
// the fields that hold a value.
template <class Record>
void printFields(std::ostream& out, const Record& record, bool logForm)
{
    bool first = true;
    forEachField(Record::fieldTable(), [&](const auto& entry) {
        const auto& value = record.*(entry.member);
        if (logForm && !valueHasValue(value))
            return;
        if (!first)
            out << ", ";
        first = false;
        out << entry.name << '=';
        printValue(out, value, logForm);
    });
}

template <class Record>
bool hasAnyValue(const Record& record)
{
    bool any = false;
    forEachField(Record::fieldTable(), [&](const auto& entry) {
        any = any || valueHasValue(record.*(entry.member));
    });
    return any;
}

template <class Record>
bool sameFields(const Record& a, const Record& b)
{
    bool same = true;
    forEachField(Record::fieldTable(), [&](const auto& entry) {
        same = same && sameValue(a.*(entry.member), b.*(entry.member));
    });
    return same;
}

// "{key:type name, ...}", nested for sub-documents.
template <class Record>
std::string describeFields()
{
    std::string text = "{";
    bool first = true;
    forEachField(Record::fieldTable(), [&](const auto& entry) {
        using Member = std::decay_t<decltype(std::declval<Record>().*(entry.member))>;
        if (!first)
            text += ", ";
        first = false;
        text += entry.key;
        text += ':';
        text += describeValue<Member>();
        text += ' ';
        text += entry.name;
    });
    return text + "}";
}

template <class Record>
constexpr int fieldCountOf()
{
    return static_cast<int>(std::tuple_size<decltype(Record::fieldTable())>::value);
}

// The record as "Name{fields}".
template <class Record>
void printRecord(std::ostream& out, const char* recordName, const Record& record, bool logForm)
{
    out << recordName << '{';
    printFields(out, record, logForm);
    out << '}';
}

} // namespace fields
} // namespace kpservice
