// The command line and the combinations it selects.
#include "measure/Options.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace rova::bench {
namespace {

bool Parse(std::vector<const char*> arguments, Options* options, std::string* error) {
    arguments.insert(arguments.begin(), "rova-bench");
    return ParseOptions(static_cast<int>(arguments.size()), arguments.data(), options, error);
}

TEST(OptionsTest, AcceptsEveryOptionInBothSpellings) {
    Options options;
    std::string error;
    ASSERT_TRUE(Parse({"--n=1,256",
                       "--threads",
                       "2,16",
                       "--target=null,window",
                       "--mode=deferred",
                       "--method=map",
                       "--burn=on",
                       "--size=640x480",
                       "--frames=7",
                       "--warmup=0",
                       "--seconds=0.5",
                       "--out=/tmp/x",
                       "--trace=/tmp/t.json",
                       "--no-reference",
                       "--device=NVIDIA GeForce",
                       "--wide",
                       "--goals",
                       "--no-score",
                       "--list-devices",
                       "--allow-idle"},
                      &options, &error))
        << error;
    EXPECT_EQ(options.device, "NVIDIA GeForce");
    EXPECT_TRUE(options.wide && options.goals && options.listDevices && options.threadsGiven &&
                options.allowIdle);
    EXPECT_FALSE(options.score);
    EXPECT_FALSE(options.scoreAlone);
    EXPECT_EQ(options.sizes, (std::vector<unsigned>{1, 256}));
    EXPECT_EQ(options.threads, (std::vector<unsigned>{2, 16}));
    EXPECT_EQ(options.targets, (std::vector<Target>{Target::Null, Target::Window}));
    EXPECT_EQ(options.modes, (std::vector<Mode>{Mode::Deferred}));
    EXPECT_EQ(options.methods, (std::vector<Method>{Method::MapUnmap}));
    EXPECT_EQ(options.burn, (std::vector<bool>{true}));
    EXPECT_EQ(options.width, 640u);
    EXPECT_EQ(options.height, 480u);
    EXPECT_EQ(options.frames, 7u);
    EXPECT_EQ(options.warmupFrames, 0u);
    EXPECT_DOUBLE_EQ(options.maxSeconds, 0.5);
    EXPECT_EQ(options.outputPrefix, "/tmp/x");
    EXPECT_EQ(options.traceFile, "/tmp/t.json");
    EXPECT_FALSE(options.reference);
}

TEST(OptionsTest, PrecisionCapVersionAndFailAbove) {
    Options options;
    std::string error;
    ASSERT_TRUE(
        Parse({"--precision=1.5", "--max-seconds", "7", "--version", "--fail-above=10"}, &options, &error))
        << error;
    EXPECT_DOUBLE_EQ(options.precision, 0.015);
    EXPECT_DOUBLE_EQ(options.maxSeconds, 7);
    EXPECT_TRUE(options.version);
    EXPECT_DOUBLE_EQ(options.failAbove, 10);
    Options defaults;
    EXPECT_DOUBLE_EQ(defaults.precision, 0.025);
    EXPECT_EQ(defaults.minFrames, 30u);
    EXPECT_EQ(defaults.commandLine.size(), 0u);
    EXPECT_EQ(options.commandLine.size(), 6u) << "the command line as given, for the files";
}

// Options given beside --quick win over the preset, wherever they stand; the last of a repeated one wins.
TEST(OptionsTest, QuickIsAPresetAndTheLastValueWins) {
    Options options;
    std::string error;
    ASSERT_TRUE(Parse({"--n=7", "--quick", "--frames=2", "--frames=4"}, &options, &error)) << error;
    EXPECT_EQ(options.sizes, (std::vector<unsigned>{7}));
    EXPECT_EQ(options.frames, 4u);
    EXPECT_EQ(options.width, 128u);
}

TEST(OptionsTest, SoakTakesAnOptionalFrameCount) {
    Options bare, counted;
    std::string error;
    ASSERT_TRUE(Parse({"--soak"}, &bare, &error));
    ASSERT_TRUE(Parse({"--soak=500"}, &counted, &error));
    EXPECT_EQ(bare.soakFrames, 10000u);
    EXPECT_EQ(counted.soakFrames, 500u);
}

TEST(OptionsTest, CompareTakesTwoFilesInEitherSpelling) {
    for (const std::vector<const char*>& arguments :
         {std::vector<const char*>{"--compare", "a.json", "b.json"}, {"--compare=a.json", "b.json"}}) {
        Options options;
        std::string error;
        ASSERT_TRUE(Parse(arguments, &options, &error)) << error;
        EXPECT_EQ(options.compareFiles, (std::vector<std::string>{"a.json", "b.json"}));
    }
}

TEST(OptionsTest, RefusesValuesOutOfRangeAndUnknownNames) {
    const std::vector<std::vector<const char*>> bad = {
        {"--n=0"},           {"--n=257"},         {"--n="},           {"--n=12a"},
        {"--threads=0"},     {"--mode=sideways"}, {"--method=both"},  {"--burn=maybe"},
        {"--target=screen"}, {"--size=640"},      {"--size=8x8"},     {"--frames=0"},
        {"--seconds=-1"},    {"--seconds=abc"},   {"--soak=10"},      {"--bogus"},
        {"stray"},           {"--quick=3"},       {"--compare"},      {"--compare", "a.json"},
        {"--compare="},      {"--precision=0"},   {"--fail-above=x"}, {"--max-seconds=1e3"},
        {"--seconds=0x10"},  {"--seconds=inf"},   {"--n=+5"},         {"--warmup=-1"},
    };
    for (const auto& arguments : bad) {
        Options options;
        std::string error;
        EXPECT_FALSE(Parse(arguments, &options, &error)) << arguments[0];
        EXPECT_FALSE(error.empty()) << arguments[0];
    }
}

// What a user reads when a command line is refused: the option named, and why.
TEST(OptionsTest, SaysWhatIsWrongWithAnOption) {
    struct Case {
        std::vector<const char*> arguments;
        std::string message;
    } cases[] = {
        {{"--quick", "--n"}, "--n needs a value"},
        {{"--bogus"}, "unknown option: --bogus"},
        {{"stray"}, "unexpected argument: stray"},
        {{"--seconds=0x10"}, "bad value for --seconds: 0x10"},
        {{"--compare", "a.json"}, "--compare takes two JSON files"},
        // An unknown option is named without its value, and before a stray word.
        {{"--gpu=1"}, "unknown option: --gpu"},
        {{"--gpu", "1"}, "unknown option: --gpu"},
        {{"stray", "--gpu"}, "unknown option: --gpu"},
        {{"--score", "--no-score"}, "--score and --no-score exclude each other"},
        {{"--device="}, "--device needs a value"},
        // An empty value is refused with its option named, never filled with the next argument.
        {{"--out=", "--n=16"}, "--out needs a value (a path prefix): an empty one is refused"},
        {{"--n=", "--shader=X"},
         "--n needs a value (whole numbers from 1 to 256, comma-separated): an empty one is refused"},
        {{"--device=", "--n=16"},
         "--device needs a value (a device index, a UUID or part of a name): an empty"},
        {{"--shader=", "--quick"}, "--shader needs a value (a file's path): an empty one is refused"},
        {{"--trace=", "--quick"}, "--trace needs a value (a file's path): an empty one is refused"},
        {{"--trace=t.json", "--soak"}, "--trace traces a sweep's rows, not --soak"},
        {{"--trace=t.json", "--compare", "a", "b"}, "--trace traces a sweep's rows, not --compare"},
        {{"--n", "--shader=X"}, "--n needs a value (whole numbers from 1 to 256, comma-separated)"},
        {{"--fail-above", "--compare", "a", "b"}, "--fail-above needs a value (a decimal from 0 to 1000"},
        {{"--soak="}, "--soak= is empty: give --soak or --soak=FRAMES"},
        {{"--compare=", "a", "b"}, "--compare= is empty: give --compare A.json B.json"},
        // Every refused value names what it takes.
        {{"--n=300"}, "bad value for --n: 300 (it takes whole numbers from 1 to 256, comma-separated)"},
        {{"--threads=0"}, "bad value for --threads: 0 (it takes whole numbers from 1 to 256"},
        {{"--size=8x8"},
         "bad value for --size: 8x8 (it takes WIDTHxHEIGHT, each a whole number from 16 to 8192)"},
        {{"--precision=0"},
         "bad value for --precision: 0 (it takes a decimal above 0 and at most 100 (per cent))"},
        {{"--max-seconds=4000"},
         "bad value for --max-seconds: 4000 (it takes a decimal above 0 and at most 3600"},
        {{"--warmup=-1"}, "bad value for --warmup: -1 (it takes a whole number from 0 to 100000)"},
        {{"--frames=0"}, "bad value for --frames: 0 (it takes a whole number from 1 to 1000000)"},
        {{"--target=screen"}, "bad value for --target: screen (it takes offscreen, window or null"},
        {{"--mode=both"}, "bad value for --mode: both (it takes immediate or deferred, comma-separated)"},
        {{"--method=copy"}, "bad value for --method: copy (it takes update or map, comma-separated)"},
        {{"--burn=yes"}, "bad value for --burn: yes (it takes off or on, comma-separated)"},
        {{"--fail-above=x"}, "bad value for --fail-above: x (it takes a decimal from 0 to 1000 (per cent))"},
        {{"--soak=10"}, "bad value for --soak: 10 (it takes a whole number from 200 to 100000000)"},
    };
    for (const Case& c : cases) {
        Options options;
        std::string error;
        EXPECT_FALSE(Parse(c.arguments, &options, &error));
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

// Thread counts given above the hardware's are refused with the limit named; the default list keeps
// what the machine has.
TEST(OptionsTest, ThreadCountsAboveTheHardwareAreRefused) {
    struct Case {
        std::vector<const char*> arguments;
        std::string error; // "": accepted
    } cases[] = {
        {{}, ""},
        {{"--quick"}, ""},
        {{"--threads=1,4"}, ""},
        {{"--threads=4,16"},
         "--threads: 16 is above this machine's 4 hardware threads, the most the program allows"},
        {{"--threads=16,32,16"},
         "--threads: 16 and 32 are above this machine's 4 hardware threads, the most the "
         "program allows"},
    };
    for (const Case& c : cases) {
        Options options;
        std::string error;
        ASSERT_TRUE(Parse(c.arguments, &options, &error)) << error;
        EXPECT_EQ(CheckThreadCounts(options, 4, &error), c.error.empty()) << error;
        EXPECT_EQ(c.error.empty() ? "" : error, c.error);
    }
}

TEST(OptionsTest, ScoreMeasuresTheLargestNWithoutBurnCpu) {
    Options options;
    std::string error;
    ASSERT_TRUE(Parse({"--score", "--n=64,16", "--burn=off,on", "--threads=2"}, &options, &error)) << error;
    EXPECT_TRUE(options.scoreAlone && options.score);
    const Options selection = ScoreSelection(options);
    EXPECT_EQ(selection.sizes, (std::vector<unsigned>{64}));
    EXPECT_EQ(selection.burn, (std::vector<bool>{false}));
    EXPECT_EQ(selection.threads, (std::vector<unsigned>{2}));
}

TEST(OptionsTest, HelpNamesEveryOptionAndEveryFileWritten) {
    const std::string usage = UsageText();
    for (const char* name :
         {"--device=", "--list-devices", "--score", "--no-score", "--wide", "--goals", "--soak", "--compare",
          "--version", "PREFIX.csv", "PREFIX.json", "PREFIX.svg", "PREFIX-soak.json", "PREFIX.lock"})
        EXPECT_NE(usage.find(name), std::string::npos) << name;
}

TEST(ExpandCombinationsTest, DefaultSweepOnAManyCoreMachine) {
    std::vector<Combination> combinations = ExpandCombinations(Options{}, 15);
    // N = 16, 64, 128, 256 x 2 methods x (Immediate + Deferred at T = 1, 2, 4, 8), Burn CPU off; and
    // Burn CPU on at N = 128 only.
    EXPECT_EQ(combinations.size(), 4u * 2 * 5 + 2 * 5);
    std::set<std::tuple<unsigned, Mode, unsigned, Method, bool>> distinct;
    for (const Combination& c : combinations) {
        distinct.insert({c.n, c.mode, c.threads, c.method, c.burn});
        EXPECT_TRUE(!c.burn || c.n == 128) << c.n;
        if (c.mode == Mode::Immediate) {
            EXPECT_EQ(c.threads, 0u) << "an Immediate row has no thread count";
        }
    }
    EXPECT_EQ(distinct.size(), combinations.size());
}

TEST(ExpandCombinationsTest, AnExplicitBurnListAppliesToEverySize) {
    Options options;
    options.burn = {true};
    for (const Combination& c : ExpandCombinations(options, 15))
        EXPECT_TRUE(c.burn);
    EXPECT_EQ(ExpandCombinations(options, 15).size(), 4u * 2 * 5);
}

TEST(ExpandCombinationsTest, DropsThreadCountsTheMachineCannotSetAndDuplicates) {
    Options options;
    options.sizes = {8};
    options.burn = {false};
    options.methods = {Method::UpdateSubresource};
    options.threads = {1, 2, 2, 4, 8};
    std::vector<Combination> combinations = ExpandCombinations(options, 2);
    ASSERT_EQ(combinations.size(), 3u); // Immediate, Deferred T=1, Deferred T=2
    EXPECT_EQ(combinations[1].threads, 1u);
    EXPECT_EQ(combinations[2].threads, 2u);
}

} // namespace
} // namespace rova::bench
