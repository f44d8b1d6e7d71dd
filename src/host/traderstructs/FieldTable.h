#pragma once

namespace kpservice {
namespace fields {

// One entry of a record's field table: the short BSON key, the field's name
// (used by the text forms and the description) and the member it stands for.
// A record lists its fields once, as a tuple of these, in a static
// constexpr fieldTable(); FieldCodec.h turns that table into the BSON writer
// and reader, the text forms, the description and the comparison.
//
// A member may be int32_t, int64_t, uint64_t, double, bool, std::string, a
// class with its own fieldTable() (a sub-document), or a std::array,
// std::vector (an array of sub-documents) or std::map<int, T> (a sub-document
// keyed by the decimal int) of such classes.
template <class Record, class Member>
struct Field {
    const char* key;
    const char* name;
    Member Record::*member;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(const char* key, const char* name, Member Record::*member)
{
    return Field<Record, Member>{key, name, member};
}

} // namespace fields
} // namespace kpservice
