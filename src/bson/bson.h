#pragma once

// The BSON layer: the legacy C++ driver's names (namespace bson) over
// libbson. This header shadows libbson's own <bson/bson.h> on the project's
// include path; code that needs libbson's C API includes "bson/LibBson.h".
//
//   BSONObj          immutable document in a shared buffer (BSONObj.h)
//   BSONElement      view of one element (BSONElement.h)
//   BSONObjBuilder   document builder; BSONArrayBuilder (BSONObjBuilder.h)
//   fromjson         JSON text to document (json.h)
//   BSONException    what every failure throws (BSONException.h)

#include "bson/BSONElement.h"
#include "bson/BSONException.h"
#include "bson/BSONObj.h"
#include "bson/BSONObjBuilder.h"
#include "bson/BSONType.h"
#include "bson/json.h"
