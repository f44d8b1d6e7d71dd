/*
 * Checks the login parameters as a plain value: the order of their fields, equality over them, and
 * text forms that keep the password and token out. The tests start from one sample whose fields
 * all differ, so a mix-up of two fields shows.
 */
#include "host/datasource/LoginParam.h"

#include <gmock/gmock.h>

#include <sstream>

namespace {

se::LoginParam sample()
{
    // Filled by position: the first five fields are all texts, so swapping two of them would still
    // compile.
    return se::LoginParam{"trader", "hunter2", "tok-123", "5.1.0", "10.0.0.1", 9000, 11, "2_1", 42};
}

} // namespace

TEST(LoginParamTest, FieldsComeInTheirFixedOrder)
{
    const se::LoginParam p = sample();
    EXPECT_EQ(p.userName, "trader");
    EXPECT_EQ(p.password, "hunter2");
    EXPECT_EQ(p.token, "tok-123");
    EXPECT_EQ(p.version, "5.1.0");
    EXPECT_EQ(p.address, "10.0.0.1");
    EXPECT_EQ(p.port, 9000);
    EXPECT_EQ(p.proxyType, 11);
    EXPECT_EQ(p.clientTag, "2_1");
    EXPECT_EQ(p.clientId, 42);
    EXPECT_EQ(p.fullAddress(), "10.0.0.1:9000");
}

TEST(LoginParamTest, EqualityComparesEveryField)
{
    EXPECT_EQ(sample(), sample());
    // Each call changes a fresh sample, so a difference can only come from the one field touched.
    // A field added to the type needs its own line below to be covered.
    const auto differs = [](auto change) {
        se::LoginParam p = sample();
        change(p);
        return p != sample();
    };
    EXPECT_TRUE(differs([](se::LoginParam& p) { p.userName += "x"; }));
    EXPECT_TRUE(differs([](se::LoginParam& p) { p.password += "x"; }));
    EXPECT_TRUE(differs([](se::LoginParam& p) { p.token += "x"; }));
    EXPECT_TRUE(differs([](se::LoginParam& p) { p.version += "x"; }));
    EXPECT_TRUE(differs([](se::LoginParam& p) { p.address += "x"; }));
    EXPECT_TRUE(differs([](se::LoginParam& p) { ++p.port; }));
    EXPECT_TRUE(differs([](se::LoginParam& p) { ++p.proxyType; }));
    EXPECT_TRUE(differs([](se::LoginParam& p) { p.clientTag += "x"; }));
    EXPECT_TRUE(differs([](se::LoginParam& p) { ++p.clientId; }));
}

TEST(LoginParamTest, TextFormsNeverShowTheSecrets)
{
    const se::LoginParam p = sample();
    std::ostringstream out;
    out << p;
    // The member function and the stream operator are held to the same rules, as either may end up
    // in a log.
    for (const std::string& text : {p.describe(), out.str()}) {
        EXPECT_THAT(text, ::testing::HasSubstr("10.0.0.1:9000"));
        EXPECT_THAT(text, ::testing::HasSubstr("trader"));
        EXPECT_THAT(text, ::testing::HasSubstr("password=<set>"));
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("hunter2")));
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("tok-123")));
    }
    // An unset password is told apart from a set one without showing its value.
    se::LoginParam empty;
    EXPECT_THAT(empty.describe(), ::testing::HasSubstr("password=<empty>"));
}
