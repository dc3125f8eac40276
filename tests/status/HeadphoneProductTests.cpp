#include "status/HeadphoneProduct.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

TEST(HeadphoneProduct, SymbolNamesMapExactly) {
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
    EXPECT_EQ(fromRaw<HeadphoneProduct>("wired"), std::nullopt);
    EXPECT_EQ(fromRaw<HeadphoneProduct>("overEar"), std::nullopt);
}

TEST(HeadphoneProduct, NoProductHasAModelUntilTheModelsShip) {
    for (HeadphoneProduct product : allCases<HeadphoneProduct>())
        EXPECT_FALSE(hasModel(product)) << toRaw(product).toStdString();
}

} // namespace
