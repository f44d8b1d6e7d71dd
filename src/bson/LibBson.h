#pragma once

// libbson's C API for the sources of this folder (and anyone else who needs
// raw libbson). Our umbrella header is "bson/bson.h", which shadows libbson's
// own <bson/bson.h> on the project's include path; libbson's top-level
// forwarding header <bson.h> reaches the real one.
#include <bson.h>
