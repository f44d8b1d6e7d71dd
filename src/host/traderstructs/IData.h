#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include <boost/shared_ptr.hpp>

#include "bson/bson.h"

namespace kpservice {

// Base of the terminal's data records.
//
// A record declares its fields once, in a field table (see FieldTable.h); its
// BSON writer, its BSON reader, its text forms and its description are all
// made from that table, so the forms cannot drift apart.
//
// BSON reading (bsonValueFromObj):
//   1. templateRecord, when given, of the same record type (same
//      getStructDes) and not this record: its values are taken first, so a
//      field the document does not name ends up with the template's value.
//      A template of another record type is ignored.
//   2. Every field the document names (first element with the key counts) is
//      read; keys the record does not know are ignored; fields not named keep
//      their value.
//   3. Types are strict per field: a double field takes only a BSON double,
//      a text field only a string, a 32-bit field only an int32; a 64-bit
//      field takes an int64 or (widened, lossless) an int32; a list field
//      takes only an array, each entry an embedded document. With strict
//      true a field of another type throws bson::BSONException (the fields
//      read before it stay written); with strict false such a field is
//      skipped and keeps its value.
//
// Thread-safety: a record has no lock; concurrent reads are safe, a write
// needs the caller's exclusion.
class IData {
public:
    IData() = default;
    IData(const IData&) = default;
    IData(IData&&) = default;
    IData& operator=(const IData&) = default;
    IData& operator=(IData&&) = default;
    virtual ~IData();

    // Field description: the record name and "key:type name" per field.
    virtual std::string getStructDes() const;
    // A new record of the same type with the same values.
    virtual boost::shared_ptr<IData> copy() const;
    // Full text form: every field, "name=value", no-value marks shown as "-".
    virtual void toStream(std::ostringstream& out) const;
    // Short text form for log lines: only the fields that hold a value.
    virtual void toLogStream(std::ostringstream& out) const;
    // Appends the record's fields to builder (no type id element).
    virtual void appendElementsWithNoTypeIdWithBson(bson::BSONObjBuilder& builder) const;
    // The record as a BSON document (the fields of the call above).
    virtual bson::BSONObj toBsonWithBson() const;
    // Key for hash tables, mixed with seed. IData: seed unchanged.
    virtual int64_t getHashKey(int64_t seed) const;
    // Index of field number index in the field table when it exists, else -1.
    virtual int getOffset(int index) const;
    // True when other is a record of the same type (same getStructDes) with
    // the same values (same BSON form, bit for bit).
    virtual bool isEqual(const IData* other) const;

    // Fills the fields that obj names; see the class comment. The flag is the
    // strictness switch; the decoders pass true.
    void bsonValueFromObj(bson::BSONObj obj, bool strict, const IData* templateRecord);

    // toStream as a string.
    std::string toString() const;

protected:
    // Hooks a record overrides with its field table.
    virtual void appendFields(bson::BSONObjBuilder& builder) const;
    virtual void readFields(const bson::BSONObj& obj, bool strict);
    virtual int fieldCount() const;
};

typedef boost::shared_ptr<IData> IDataPtr;

// Values that mark "no value" in the records' fields.
constexpr double kNoPrice = 1.7976931348623157e308; // std::numeric_limits<double>::max()
constexpr int32_t kNoInt = 2147483647;              // std::numeric_limits<int32_t>::max()

} // namespace kpservice
