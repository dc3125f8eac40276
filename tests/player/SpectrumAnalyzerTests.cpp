/*
 * Feeds synthetic sample blocks to a spectrum analyzer and compares its band levels, running peak
 * and sample counts with values worked out by hand. Blocks go through `feed`, or through `output`
 * when one must complete an output period; tests of buffer layout call `process` directly. The
 * analyzer carries samples, peak and levels from call to call, so the order of blocks matters and
 * each case starts with a fresh analyzer. Most tones are therefore built block by block with a
 * start frame that continues the phase.
 */
#include "player/Signals.h"
#include "player/SpectrumAnalyzer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

using namespace velmora;

namespace {

constexpr double rate = 48000;

// Wraps the samples as one buffer, its size in bytes, and makes one `process` call. The result is
// empty while the samples gathered so far fall short of a period.
std::optional<SpectrumAnalyzer::Output> feed(SpectrumAnalyzer& analyzer,
                                             const std::vector<float>& samples) {
    const SampleBuffer buffer{samples.data(), samples.size() * sizeof(float)};
    return analyzer.process(std::span(&buffer, 1));
}

// Feeds a mono block of `frames` and returns its output, which must exist.
SpectrumAnalyzer::Output output(SpectrumAnalyzer& analyzer, const std::vector<float>& samples) {
    auto result = feed(analyzer, samples);
    EXPECT_TRUE(result) << "a full output period";
    // A missing output has already failed the test above; the default value lets the caller go on
    // without reading an empty optional.
    return result.value_or(SpectrumAnalyzer::Output{});
}

} // namespace

TEST(SpectrumAnalyzer, LaysTheBandsOutOverTheBinsOfCommonRates) {
    // Each pair is a first and last bin, both included, so neighbouring bands share their edge bin
    // and {1, 1} is a band of one bin.
    struct Case {
        double rate;
        std::array<std::pair<int, int>, 4> bins;
        int samplesPerOutput;
    };
    // The period is the rate over 30: 44100 / 30 = 1470. Bins double in width from 48 to 96 kHz,
    // so the top edge moves from bin 128 to 64, 6000 Hz in both.
    const Case cases[] = {
        {44100, {{{1, 3}, {3, 11}, {11, 37}, {37, 139}}}, 1470},
        {48000, {{{1, 3}, {3, 10}, {10, 34}, {34, 128}}}, 1600},
        {96000, {{{1, 1}, {1, 5}, {5, 17}, {17, 64}}}, 3200},
    };
    for (const Case& c : cases) {
        SpectrumAnalyzer analyzer(c.rate, 2, true, 30);
        EXPECT_EQ(analyzer.samplesPerOutput(), c.samplesPerOutput) << c.rate;
        for (int band = 0; band < 4; ++band)
            EXPECT_EQ(analyzer.bandBins(band), c.bins[band]) << c.rate;
    }
}

TEST(SpectrumAnalyzer, ASineInEachBandLightsThatBand) {
    // With bins 46.875 Hz wide, these tones lie near bins 1.7, 6.4, 21.3 and 74.7, inside bands 0
    // to 3.
    const double tones[] = {80, 300, 1000, 3500};
    for (int band = 0; band < 4; ++band) {
        SpectrumAnalyzer analyzer(rate, 1, true, 30);
        SpectrumAnalyzer::Output last;
        // A level closes 65 % of its gap per output, so six outputs can bring it to 1 - 0.35^6,
        // about 0.998, clear of the 0.95 bound.
        for (int block = 0; block < 6; ++block)
            last = output(analyzer, test::sine(tones[band], rate, 1600, 0.5f, 1, block * 1600L));
        EXPECT_TRUE(last.hasSignal);
        // Stops the test here on a wrong size, since the lines below index the levels.
        ASSERT_EQ(last.levels.size(), 4u);
        EXPECT_GT(last.levels[band], 0.95f) << tones[band] << " Hz";
        for (int other = 0; other < 4; ++other) {
            if (other == band) continue;
            EXPECT_LT(last.levels[other], last.levels[band] - 0.3f)
                << tones[band] << " Hz in band " << other;
        }
    }
}

// A tone on bin 20 (937.5 Hz at 48 kHz) falls in band 2 (bins 10...34) exactly: the
// windowed transform puts the power P = (512 A)^2 in bin 20 and P/4 in each neighbour,
// so the band's mean is 1.5 P / 25 and its level 10 log10(mean) + 10 dB of tilt.
TEST(SpectrumAnalyzer, ScalesPowerLikeAPackedRealTransform) {
    SpectrumAnalyzer analyzer(rate, 1, true, 30);
    const auto first = output(analyzer, test::sine(937.5, rate, 1600, 0.5f));
    // 256^2 = 65536; times 1.5 / 25 that is 3932.16, or 35.95 dB, and the tilt makes the expected
    // peak about 45.95 dB.
    const double power = std::pow(512 * 0.5, 2);
    EXPECT_NEAR(analyzer.peak(), 10 * std::log10(1.5 * power / 25) + 10, 0.01);
    // The band at the peak has target 1: from 0 it rises 65 % of the gap per output.
    EXPECT_NEAR(first.levels[2], 0.65f, 1e-6);
    // 0.65 + 0.65 * 0.35 = 0.8775, then 0.8775 + 0.65 * 0.1225 = 0.957125. The start frames 1600
    // and 3200 keep the sine unbroken, so the target stays at 1.
    EXPECT_NEAR(output(analyzer, test::sine(937.5, rate, 1600, 0.5f, 1, 1600)).levels[2], 0.8775f,
                1e-5);
    EXPECT_NEAR(output(analyzer, test::sine(937.5, rate, 1600, 0.5f, 1, 3200)).levels[2], 0.957125f,
                1e-5);
    EXPECT_FLOAT_EQ(first.levels[0], 0.0f) << "more than 36 dB below the peak";
}

TEST(SpectrumAnalyzer, SilenceHasNoSignalAndLetsTheLevelsFall) {
    SpectrumAnalyzer analyzer(rate, 1, true, 30);
    SpectrumAnalyzer::Output loud;
    for (int block = 0; block < 4; ++block)
        loud = output(analyzer, test::sine(300, rate, 1600, 0.5f, 1, block * 1600L));
    const float peak = analyzer.peak();
    // A full ring of silence first, then two more outputs of it.
    output(analyzer, std::vector<float>(1600, 0.0f));
    // Taken after the first silent block: its 1600 samples outnumber the 1024 the transform looks
    // at, so no tone is left and the next output shows the fall alone, 22 % of the level.
    const auto before = analyzer.levels();
    const auto quiet = output(analyzer, std::vector<float>(1600, 0.0f));
    EXPECT_FALSE(quiet.hasSignal);
    for (int band = 0; band < 4; ++band)
        EXPECT_FLOAT_EQ(quiet.levels[band], before[band] * 0.78f);
    EXPECT_EQ(analyzer.peak(), peak) << "silence leaves the peak alone";
}

TEST(SpectrumAnalyzer, AnRmsAtTheGateCountsAsSilence) {
    // The RMS of a constant block is the constant itself, so the two values sit at the gate and
    // just above it.
    for (const auto& [value, signal] : {std::pair{0.0003f, false}, std::pair{0.00031f, true}}) {
        SpectrumAnalyzer analyzer(rate, 1, true, 30);
        EXPECT_EQ(output(analyzer, std::vector<float>(1600, value)).hasSignal, signal) << value;
    }
}

TEST(SpectrumAnalyzer, GivesAnOutputWhenAPeriodCompletesAndCarriesTheRest) {
    SpectrumAnalyzer analyzer(rate, 1, true, 30);
    std::vector<int> outputBlocks;
    for (int block = 1; block <= 10; ++block)
        if (feed(analyzer, std::vector<float>(512, 0.1f))) outputBlocks.push_back(block);
    // Four blocks give 2048 samples, one output and 448 over; three more make 1984 and leave 384;
    // three more make 1920 and leave 320.
    EXPECT_EQ(outputBlocks, (std::vector<int>{4, 7, 10}));
    EXPECT_EQ(analyzer.samplesSinceOutput(), 320);

    SpectrumAnalyzer big(rate, 1, true, 30);
    EXPECT_TRUE(feed(big, std::vector<float>(4096, 0.1f)));
    // 4096 = 2 * 1600 + 896: the second whole period gives no output of its own and is not kept
    // for the next call.
    EXPECT_EQ(big.samplesSinceOutput(), 896) << "one output per call, the rest carried";
}

TEST(SpectrumAnalyzer, MixesChannelsToTheirMeanInEitherLayout) {
    // 4096 bytes of stereo: 512 frames, left a tone and right silent.
    const auto left = test::sine(1000, rate, 2048, 0.8f);
    std::vector<float> interleaved;
    for (float sample : left)
        interleaved.insert(interleaved.end(), {sample, 0.0f});
    const std::vector<float> right(left.size(), 0.0f);

    SpectrumAnalyzer packed(rate, 2, true, 30);
    SpectrumAnalyzer split(rate, 2, false, 30);
    SpectrumAnalyzer mono(rate, 1, true, 30);
    std::optional<SpectrumAnalyzer::Output> a, b, c;
    // The 1600-sample period completes only in the fourth block of 512, so the results kept after
    // the loop are those of that block.
    for (int block = 0; block < 4; ++block) {
        const std::size_t at = block * 512;
        const SampleBuffer one{interleaved.data() + 2 * at, 4096};
        a = packed.process(std::span(&one, 1));
        const SampleBuffer two[] = {{left.data() + at, 2048}, {right.data() + at, 2048}};
        b = split.process(two);
        // The mean of a sample and silence is half the sample. Halving is exact in binary floating
        // point here, which lets the results be compared for equality, without a tolerance.
        std::vector<float> half(512);
        for (int k = 0; k < 512; ++k)
            half[k] = left[at + k] * 0.5f;
        c = feed(mono, half);
    }
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(*a, *c);
    EXPECT_EQ(packed.peak(), mono.peak());
}

TEST(SpectrumAnalyzer, IgnoresBlocksWithoutSamples) {
    SpectrumAnalyzer analyzer(rate, 2, true, 30);
    const float samples[2] = {0.5f, 0.5f};
    const SampleBuffer noData{nullptr, 4096};
    // Two channels of floats need 8 bytes a frame, so 7 bytes hold no whole frame.
    const SampleBuffer tooShort{samples, 7}; // under 4 bytes per channel
    EXPECT_FALSE(analyzer.process({}));
    EXPECT_FALSE(analyzer.process(std::span(&noData, 1)));
    EXPECT_FALSE(analyzer.process(std::span(&tooShort, 1)));
    EXPECT_EQ(analyzer.samplesSinceOutput(), 0);
}

TEST(SpectrumAnalyzer, ReadsNoChannelPastItsEnd) {
    SpectrumAnalyzer analyzer(rate, 3, false, 30);
    const std::vector<float> first(512, 0.2f);
    const std::vector<float> second(256, 0.2f); // AddressSanitizer sees any read past it
    // The empty middle buffer must not count as the shortest, or no frames would be taken; the
    // third one limits the block to 256.
    const SampleBuffer buffers[] = {{first.data(), 2048}, {nullptr, 0}, {second.data(), 1024}};
    EXPECT_FALSE(analyzer.process(buffers));
    EXPECT_EQ(analyzer.samplesSinceOutput(), 256) << "the shortest buffer with data";
}

TEST(SpectrumAnalyzer, KeepsLevelsFiniteThroughBadSamples) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<float> block;
    };
    // Spoils every seventh sample, so bad values are spread through the block and reach whatever
    // stretch of it is analysed.
    auto spoiled = [](float bad) {
        auto block = test::sine(300, rate, 1600, 0.5f);
        for (std::size_t k = 0; k < block.size(); k += 7)
            block[k] = bad;
        return block;
    };
    const Case cases[] = {
        {"NaN samples", spoiled(nan)},
        {"infinite samples", spoiled(-inf)},
        {"huge samples", std::vector<float>(1600, FLT_MAX)},
    };
    for (const Case& c : cases) {
        SpectrumAnalyzer analyzer(rate, 1, true, 30);
        const auto bad = output(analyzer, c.block);
        EXPECT_TRUE(std::isfinite(analyzer.peak())) << c.name;
        for (float level : bad.levels)
            EXPECT_TRUE(std::isfinite(level)) << c.name;
        // A good tone afterwards lights its band again: nothing is pinned.
        SpectrumAnalyzer::Output good;
        // Starts at block 1 because the bad block took the place of block 0. Were the peak left
        // infinite, any later tone would lie more than 36 dB below it and its level would stay at
        // 0.
        for (int block = 1; block <= 8; ++block)
            good = output(analyzer, test::sine(1000, rate, 1600, 0.5f, 1, block * 1600L));
        EXPECT_GT(good.levels[2], 0.9f) << c.name;
        EXPECT_TRUE(std::isfinite(analyzer.peak())) << c.name;
    }
}
