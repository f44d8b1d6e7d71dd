#pragma once

// Internal to the BSON layer: the text form of documents and elements (the
// renderings are listed with BSONObj::toString).

#include <string>

namespace bson {

class BSONElement;
class BSONObj;

namespace detail {

void appendDocumentText(std::string& out, const BSONObj& doc, bool asArray);
void appendElementText(std::string& out, const BSONElement& element, bool includeFieldName);

} // namespace detail
} // namespace bson
