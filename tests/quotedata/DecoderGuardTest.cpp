// The decoders' guard: whatever a decoder's body throws stops there.

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "bson/bson.h"
#include "quotedata/DecoderGuard.h"

namespace {

struct NotAStdException {};

TEST(DecoderGuardTest, AnyExceptionIsAFailureAndFalse)
{
    struct Case {
        const char* what;
        void (*raise)();
    };
    const Case cases[] = {
        {"BSON layer", [] { throw bson::BSONException(bson::BSONException::WrongType, "wrong"); }},
        {"standard library", [] { throw std::out_of_range("range"); }},
        {"not a std::exception", [] { throw NotAStdException{}; }},
        {"a plain int", [] { throw 7; }},
        {"a text", [] { throw "text"; }},
    };
    for (const Case& c : cases) {
        bool failed = false;
        bool result = true;
        EXPECT_NO_THROW(result = Orv::runDecoderBody(failed, [&] {
                            c.raise();
                            return true;
                        }))
            << c.what;
        EXPECT_TRUE(failed) << c.what;
        EXPECT_FALSE(result) << c.what;
    }
}

TEST(DecoderGuardTest, BodyResultPassesThroughWithoutFailure)
{
    for (const bool answer : {true, false}) {
        bool failed = true;
        EXPECT_EQ(Orv::runDecoderBody(failed, [&] { return answer; }), answer);
        EXPECT_FALSE(failed);
    }
}

}  // namespace
