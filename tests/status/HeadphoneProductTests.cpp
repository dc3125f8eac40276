/*
 * Checks how symbol names lead to headphone kinds, what the kinds' raw names are, and how their
 * drawings are loaded and cached. The first tests use the models that ship, while the fixture
 * points the cache at a temporary folder where tests write drawings of their own. The cache is
 * reached through static calls and outlives a single test, so whoever fills or redirects it has to
 * put it back.
 */
#include "status/HeadphoneProduct.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

TEST(HeadphoneProduct, SymbolNamesMapExactly) {
    // Several names may share a kind, but a different case, an added dot or dash, or a trailing
    // space gives none.
    const std::pair<const char*, std::optional<HeadphoneProduct>> cases[] = {
        {"airpods", HeadphoneProduct::airpods},
        {"airpodspro", HeadphoneProduct::airpodsPro},
        {"airpodsmax", HeadphoneProduct::overEar},
        {"headphones", HeadphoneProduct::overEar},
        {"beats.headphones", HeadphoneProduct::overEar},
        {"earpods", HeadphoneProduct::wired},
        {"airpods.pro", std::nullopt},
        {"AirPods", std::nullopt},
        {"airpods-pro", std::nullopt},
        {"headphones ", std::nullopt},
        {"speaker.wave.2", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [symbol, product] : cases)
        EXPECT_EQ(headphoneProduct(QString::fromUtf8(symbol)), product) << symbol;
}

TEST(HeadphoneProduct, RawValuesAreTheModelNames) {
    EXPECT_EQ(fromRaw<HeadphoneProduct>("earpods"), HeadphoneProduct::wired);
    EXPECT_EQ(fromRaw<HeadphoneProduct>("airpods-pro"), HeadphoneProduct::airpodsPro);
    EXPECT_EQ(fromRaw<HeadphoneProduct>("over-ear"), HeadphoneProduct::overEar);
    // The raw names differ from the enumerators: `wired` is stored as "earpods", so "wired" itself
    // is unknown.
    EXPECT_EQ(fromRaw<HeadphoneProduct>("wired"), std::nullopt);
    EXPECT_EQ(fromRaw<HeadphoneProduct>("overEar"), std::nullopt);
}

TEST(HeadphoneProduct, EveryProductShipsAModelWithItsProductElement) {
    for (HeadphoneProduct product : allCases<HeadphoneProduct>()) {
        EXPECT_TRUE(hasModel(product)) << toRaw(product).toStdString();
        const auto loaded = model(product);
        ASSERT_TRUE(loaded) << toRaw(product).toStdString();
        EXPECT_FALSE(loaded->bounds().isEmpty());
    }
    // Drops the shipped models the loop has loaded, so that they don't linger for later tests.
    HeadphoneProductCache::clear();
}

class HeadphoneModelFiles : public testing::Test {
protected:
    HeadphoneModelFiles() { HeadphoneProductCache::setFolderForTesting(folder.path()); }
    // Runs before `folder` is deleted, so the cache isn't left pointing at a folder that is gone.
    ~HeadphoneModelFiles() override { HeadphoneProductCache::setFolderForTesting({}); }
    void write(const QString& name, const QByteArray& content) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    static QByteArray drawing(const char* id) {
        return QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-100 -100 200 200">)"
                          R"(<g id=")") +
               id + R"("><rect x="-10" y="-20" width="20" height="40" fill="#fff"/></g></svg>)";
    }
    QTemporaryDir folder;
};

TEST_F(HeadphoneModelFiles, LoadedOnceUntilTheCacheIsEmptied) {
    write("airpods.svg", drawing("product"));
    const auto first = model(HeadphoneProduct::airpods);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bounds(), QRectF(-10, -20, 20, 40));
    // Gone from the disk, still the same model: the file is not read again.
    QFile::remove(folder.filePath("airpods.svg"));
    EXPECT_EQ(model(HeadphoneProduct::airpods), first);
    EXPECT_TRUE(hasModel(HeadphoneProduct::wired) == false);
    HeadphoneProductCache::clear();
    // The file was removed above, so an emptied cache has nothing to load from.
    EXPECT_FALSE(model(HeadphoneProduct::airpods)) << "read again after the cache was emptied";
}

TEST_F(HeadphoneModelFiles, UnloadableFilesGiveNoModelAndAreTriedAgain) {
    write("over-ear.svg", drawing("headphones"));
    write("earpods.svg", "not a drawing");
    // True although the model can't be loaded: this tells of the file, not of its content.
    EXPECT_TRUE(hasModel(HeadphoneProduct::overEar));
    EXPECT_FALSE(model(HeadphoneProduct::overEar)) << "no element named product";
    EXPECT_FALSE(model(HeadphoneProduct::wired));
    EXPECT_FALSE(HeadphoneProductCache::contains(HeadphoneProduct::wired));
    // The same file name now holds a proper drawing, and it loads without the cache being cleared.
    write("earpods.svg", drawing("product"));
    EXPECT_TRUE(model(HeadphoneProduct::wired)) << "a failure is not remembered";
}

} // namespace
