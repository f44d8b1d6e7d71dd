#pragma once

// Internal to the fuzz entries: reads every part of a document the way a
// decoder or a log line may, and checks what any document must satisfy.

#include "FuzzEntries.h"
#include "bson/BSONObj.h"

namespace qzfuzz {

// Every element at every level through each accessor, and the document's
// text form: it is UTF-8 and at most a fixed multiple of the bytes long.
Finding walkDocument(const bson::BSONObj& doc);

} // namespace qzfuzz
