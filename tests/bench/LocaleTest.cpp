// In a decimal-comma locale (the display's start-up takes the user's), every number the tool writes or
// reads keeps the C locale's point: the files, the options, a compared file, the text helpers.
#include "base/Text.h"
#include "compare/Compare.h"
#include "measure/Options.h"
#include "report/Outputs.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace rova::bench {
namespace {

class DecimalComma : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LOCPATH", ROVA_TEST_LOCALE_DIR, 1);
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
            << "the test's locale was not generated into " ROVA_TEST_LOCALE_DIR;
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 12.5);
        ASSERT_STREQ(text, "12,5") << "the locale is in force";
    }
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
};

TEST_F(DecimalComma, NumbersAreWrittenAndReadWithAPoint) {
    EXPECT_EQ(FormatFixed(12.5, 1), "12.5");
    EXPECT_EQ(FormatSignificant(1234.5678, 6), "1234.57");
    double value = 0;
    EXPECT_TRUE(ParseDecimal("0.25", &value));
    EXPECT_DOUBLE_EQ(value, 0.25);
    EXPECT_FALSE(ParseDecimal("0,25", &value)) << "the user's comma is not a number here";
    Options options;
    std::string error;
    const char* argv[] = {"rova-bench", "--max-seconds=1.5", "--precision=0.5"};
    ASSERT_TRUE(ParseOptions(3, argv, &options, &error)) << error;
    EXPECT_DOUBLE_EQ(options.maxSeconds, 1.5);
    EXPECT_DOUBLE_EQ(options.precision, 0.005);

    SweepResult result;
    result.machine.loadAtStart = 2.75;
    Row row;
    row.combination = {.target = Target::Null,
                       .n = 8,
                       .mode = Mode::Deferred,
                       .threads = 2,
                       .method = Method::MapUnmap,
                       .burn = false};
    row.subjects.resize(1);
    row.appOnlyMs = 0.125;
    for (double frame : {0.0125, 0.0125, 0.0125}) {
        FrameSample sample;
        sample.frame = frame;
        row.subjects[0].samples.push_back(sample);
    }
    row.subjects[0].fps = {80.5, 80, 81};
    result.rows.push_back(row);
    const std::string csv = CsvText(result), json = JsonText(result, {});
    EXPECT_NE(csv.find(",80.5,80,81,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",0.125,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",2.75,"), std::string::npos) << csv;
    EXPECT_NE(json.find("\"frame_ms\":[12.5,12.5,12.5]"), std::string::npos) << json;
    EXPECT_NE(json.find("\"median\":80.5"), std::string::npos) << json;
    CompareOutcome outcome;
    ASSERT_TRUE(CompareRunTexts(json, json, "a", "b", {}, &outcome, &error)) << error;
    EXPECT_NE(outcome.text.find(" 80.0     80.0 "), std::string::npos) << outcome.text;
}

} // namespace
} // namespace rova::bench
