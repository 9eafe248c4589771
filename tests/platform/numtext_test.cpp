/*
 * Tests numtext's conversions between doubles and text. Formatting uses significant digits or
 * fixed decimals, switches to exponent form where needed, and also applies display patterns.
 * Settings text is parsed with the locale's decimal separator, while device text, written here
 * with a point, is parsed separately. Expected settings texts are written with a comma and passed
 * through Local before comparing.
 */
#include "platform/numtext/numtext.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <limits>

#include "support/helpers.h"

using namespace numtext;

TEST(NumText, SeparatorComesFromTheLocale) {
    // Only a comma in the system locale gives ','; any other decimal point is expected as '.'.
    char expected = QLocale::system().decimalPoint() == "," ? ',' : '.';
    EXPECT_EQ(DecimalSeparator(), expected);
}

TEST(NumText, GeneralFormat) {
    struct Case {
        double value;
        int digits;
        const char* text;
    } cases[] = {
        {17.2f, 4, "17,2"},
        {11.2f, 4, "11,2"},
        {6500, 4, "6500"},
        {3500, 4, "3500"},
        {60, 4, "60"},
        {1, 4, "1"},
        {0.5f, 4, "0,5"},
        {0, 4, "0"},
        {-5, 4, "-5"},
        {239.4f, 5, "239,4"},
        {182, 5, "182"},
        {290.7f, 5, "290,7"},
        {12345, 4, "1,235E4"},
        {99999, 4, "1E5"},
        {1234.5, 4, "1235"},
        {0.00005, 4, "5E-5"},
        {0.0001, 4, "0,0001"},
        {7.5, 4, "7,5"},
        {0.3f, 15, "0,300000011920929"},
        {0.125, 2, "0,13"},
        {-0.125, 2, "-0,13"},
        {273.6f, 5, "273,6"},
    };
    // digits counts significant digits: 1234.5 rounds to 1235 and fits, but 12345 also rounds to
    // 1235 and needs a fifth place, so it becomes 1,235E4. 0.00005 takes an exponent where 0.0001
    // does not. Ties go away from zero (0.125 to 0,13), and 0.3f shows the float's stored value
    // once widened.
    for (const Case& c : cases) {
        EXPECT_EQ(FormatGeneral(c.value, c.digits), Local(c.text)) << c.value << " / " << c.digits;
    }
}

TEST(NumText, FixedFormat) {
    struct Case {
        double value;
        int decimals;
        int precision;
        const char* text;
    } cases[] = {
        {123.456, 2, 4, "123,50"}, {15.234, 2, 4, "15,23"},  {9999, 0, 4, "9999"},
        {10000, 0, 4, "1E4"},      {12345, 0, 4, "1,235E4"}, {0.125, 2, 4, "0,13"},
        {-0.125, 2, 4, "-0,13"},   {4.8f, 1, 4, "4,8"},      {15.02f, 2, 4, "15,02"},
        {0, 2, 4, "0,00"},         {5, 1, 4, "5,0"},         {0.04, 1, 4, "0,0"},
        {9.9951, 2, 4, "10,00"},   {9.995, 2, 4, "9,99"},    {0.5, 0, 4, "1"},
        {2.5, 0, 4, "3"},          {188, 0, 4, "188"},       {26.44f, 1, 4, "26,4"},
        {123.456, 2, 6, "123,46"},
    };
    // The value is first rounded to precision significant digits, then written with decimals
    // places: at 4 digits 123.456 is 123.5, so 123,50, while at 6 it is 123,46. 9.995 gives 9,99
    // because its double lies just below the tie.
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFixed(c.value, c.decimals, c.precision), Local(c.text))
            << c.value << " / " << c.decimals << " / " << c.precision;
    }
}

TEST(NumText, ParsesSettingsNumbers) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"17,2", 17.2}, {" 17,2 ", 17.2}, {"+5", 5},   {"-5", -5},    {"1E5", 1e5},
        {"1e-2", 0.01}, {",", 0},         {"17,", 17}, {",5", 0.5},   {"1,235E4", 12350},
        {"E5", {}},     {"", {}},         {"-", {}},   {"1,2,3", {}}, {"12a", {}},
        {"1E", {}},     {"  ", {}},       {"1 2", {}}, {"1E400", {}},
    };
    // A lone separator reads as 0 and either side of it may be empty; blanks are allowed only
    // around the number, and an exponent needs digits both before and after it.
    for (const Case& c : cases) {
        auto got = ParseNumber(Local(c.text));
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.value) << c.text;
        }
        // Only a value beyond what a double holds has the form without converting.
        EXPECT_EQ(HasNumberForm(Local(c.text)), got || std::string_view(c.text) == "1E400")
            << c.text;
    }
    std::string otherSeparator = DecimalSeparator() == ',' ? "17.2" : "17,2";
    EXPECT_FALSE(ParseNumber(otherSeparator)) << "only the locale's separator counts";
    // 1E39 is beyond the float range, so ParseSingle rejects it.
    EXPECT_FALSE(ParseSingle("1E39"));
    EXPECT_FLOAT_EQ(*ParseSingle(Local("17,2")), 17.2f);
}

TEST(NumText, WholePartIsDefinedForEveryValue) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, long long> cases[] = {
        {12.9, 12},
        {-12.9, -12},
        {3.4e38, 9200000000000000000LL},
        {inf, 9200000000000000000LL},
        {-inf, -9200000000000000000LL},
        {std::nan(""), 0},
    };
    // Truncates toward zero; values beyond the limit, infinities included, clamp to
    // ±9200000000000000000, and NaN gives 0.
    for (auto [value, whole] : cases)
        EXPECT_EQ(WholePart(value), whole) << value;
    EXPECT_FALSE(ParseDeviceSingle("-1e39"));
    EXPECT_FALSE(ParseDeviceSingle("1e300"));
    EXPECT_FLOAT_EQ(*ParseDeviceSingle("-3.4e38"), -3.4e38f);
}

TEST(NumText, ParsesWholeNumbersAndDeviceValues) {
    EXPECT_EQ(ParseInteger("2"), 2);
    EXPECT_EQ(ParseInteger(" 7"), 7);
    EXPECT_EQ(ParseInteger("-3"), -3);
    EXPECT_FALSE(ParseInteger(Local("2,5")));
    EXPECT_FALSE(ParseInteger(""));
    EXPECT_FALSE(ParseInteger("99999999999"));

    // Device text is read with a point whatever the locale, and nan is rejected.
    EXPECT_DOUBLE_EQ(*ParseDeviceNumber("15.02"), 15.02);
    EXPECT_DOUBLE_EQ(*ParseDeviceNumber("-4.80"), -4.8);
    EXPECT_FALSE(ParseDeviceNumber("nan"));
    EXPECT_FALSE(ParseDeviceNumber(""));
    EXPECT_FALSE(ParseDeviceNumber("1.2.3"));
}

TEST(NumText, DisplayFormats) {
    // Trailing zeros after the point are dropped along with a bare point, text after the pattern
    // is kept, and thousands take the locale's group separator.
    EXPECT_EQ(FormatDisplay(15.02f, "#,##0.##"), Local("15,02"));
    EXPECT_EQ(FormatDisplay(15.1f, "#,##0.##"), Local("15,1"));
    EXPECT_EQ(FormatDisplay(15, "#,##0.##"), "15");
    EXPECT_EQ(FormatDisplay(0, "#,##0.##"), "0");
    EXPECT_EQ(FormatDisplay(26.44f, "#,##0.#°C"), Local("26,4°C"));
    EXPECT_EQ(FormatDisplay(0, "#,##0.#°C"), "0°C");
    std::string group = QLocale::system().groupSeparator().toStdString();
    EXPECT_EQ(FormatDisplay(1234.5, "#,##0.##"), "1" + group + Local("234,5"));
}
