#include "social/amount_colour.h"

#include <gtest/gtest.h>

TEST(ValidAmount, Table) {
    struct Case {
        const char* name;
        QString text;
        std::optional<qint64> expected;
    } cases[] = {
        {"whole number", "10", 10},
        {"leading zeros", "007", 7},
        {"zero", "0", std::nullopt},
        {"many zeros", "000", std::nullopt},
        {"negative", "-5", std::nullopt},
        {"plus sign", "+5", std::nullopt},
        {"fraction", "1.5", std::nullopt},
        {"empty", "", std::nullopt},
        {"letter after digits", "1a", std::nullopt},
        {"blank before digits", " 5", std::nullopt},
        {"thousands separator", "1,000", std::nullopt},
        {"full-width digits", QString::fromUtf16(u"\uFF11\uFF12"), std::nullopt},
        {"largest 64-bit", "9223372036854775807", 9223372036854775807},
        {"one beyond", "9223372036854775808", std::nullopt},
        {"far beyond", "99999999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validAmount(c.text), c.expected);
    }
}

TEST(ColorFromHex, Table) {
    const Rgba rust{192 / 255.0, 91 / 255.0, 46 / 255.0, 1.0};
    const Rgba fallback = avatarFallbackColor;
    struct Case {
        const char* name;
        std::optional<QString> hex;
        Rgba expected;
    } cases[] = {
        {"with #", QString("#c05b2e"), rust},
        {"without #", QString("c05b2e"), rust},
        {"upper case", QString("#C05B2E"), rust},
        {"blanks around", QString(" \t#c05b2e \t"), rust},
        {"absent", std::nullopt, fallback},
        {"empty", QString(""), fallback},
        {"short form", QString("#c52"), fallback},
        {"with alpha", QString("#c05b2eff"), fallback},
        {"two #", QString("##c05b2e"), fallback},
        {"not hex", QString("#c05b2g"), fallback},
        {"line break is no blank", QString("#c05b2e\n"), fallback},
        {"plus sign taken by the parse", QString("+c05b2"),
         Rgba{0x0c / 255.0, 0x05 / 255.0, 0xb2 / 255.0, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(colorFromHex(c.hex), c.expected);
    }
    // A given fallback is used as it is.
    EXPECT_EQ(colorFromHex(QString("zz"), Rgba{0, 0, 1, 1}), (Rgba{0, 0, 1, 1}));
}
