#pragma once

// Block-trade replies as the quote proxy sends them, for the decoder tests
// and the fuzz seeds (fuzz/seeds): one item with every key "0" to "11", and
// the batch form around items.

#include <string>
#include <vector>

#include "bson/bson.h"

namespace qztest {

// Item fields as the batch items of the proxy carry them; "8" holds the
// bytes of field8 as they are (GBK as the proxy sends it, or any other).
inline bson::BSONObj fullBlockItem(int sequence, const std::string& field8)
{
    bson::BSONObjBuilder b;
    b.append("0", "09:30:01");
    b.append("1", "600000");
    b.append("2", 10.5);
    b.append("3", 21000.0);
    b.append("4", 2000);
    b.append("5", 123456789012LL);
    b.append("6", "f6");
    b.append("7", "f7");
    b.append("8", field8);
    b.append("9", "f9");
    b.append("10", "f10");
    b.append("11", sequence);
    return b.obj();
}

// {"HIS": 2, "F": {"S": code}, "C": [items]}; no "F" when code is null.
inline bson::BSONObj blockBatch(const std::vector<bson::BSONObj>& items, const char* code = "600000")
{
    bson::BSONObjBuilder b;
    b.append("HIS", 2);
    if (code) {
        bson::BSONObjBuilder header = b.subobjStart("F");
        header.append("S", code);
        header.done();
    }
    bson::BSONArrayBuilder content = b.subarrayStart("C");
    for (const bson::BSONObj& item : items)
        content.append(item);
    content.done();
    return b.obj();
}

} // namespace qztest
