#pragma once

// Typed field readers of the quote codec. Each takes one named element out of
// a document only when it has the expected type and returns whether the
// target was written; otherwise the target keeps its old value. They never
// throw for a missing key or a wrong type. The first element with the key
// counts.

#include <string>
#include <vector>

#include "bson/bson.h"
#include "host/traderstructs/IData.h"

namespace Orv {

// int32, or int64 cut to its low 32 bits.
bool getIntField(int& target, const bson::BSONObj& obj, const char* key);
// int64 only: an int32 is not a long.
bool getLongField(long long& target, const bson::BSONObj& obj, const char* key);
// double only: no integer is a double.
bool getDoubleField(double& target, const bson::BSONObj& obj, const char* key);
// string only: the text up to its first NUL, replacing the old content.
bool getStringField(std::string& target, const bson::BSONObj& obj, const char* key);
// array only: element k of the result is the element keyed "k"; gaps hold
// empty (end-of-object) elements and non-decimal keys are skipped. The
// elements are views into `obj`, valid while its buffer lives.
bool getArrayField(std::vector<bson::BSONElement>& target, const bson::BSONObj& obj,
                   const char* key);

// Lets `record` read `element` when it is an embedded document; anything
// else is passed over. May throw what the record's reader throws.
void getObjectField(const bson::BSONElement& element, kpservice::IData& record);

}  // namespace Orv
