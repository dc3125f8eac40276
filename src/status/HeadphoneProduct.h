// The headphone models the product card can show, and which device symbol names them.
#pragma once

#include "core/RawEnum.h"

#include <QString>

#include <optional>

namespace velmora {

// The case order indexes the per-product tables of the card's 3-D view.
enum class HeadphoneProduct { airpods, airpodsPro, overEar, wired };

template <>
struct RawEnumTraits<HeadphoneProduct> {
    static constexpr std::array<std::pair<HeadphoneProduct, std::string_view>, 4> table{{
        {HeadphoneProduct::airpods, "airpods"},
        {HeadphoneProduct::airpodsPro, "airpods-pro"},
        {HeadphoneProduct::overEar, "over-ear"},
        {HeadphoneProduct::wired, "earpods"},
    }};
};

// The product for the symbol the audio outputs chose for a device; exact names only.
std::optional<HeadphoneProduct> headphoneProduct(const QString& systemImage);

// The product's model file ships with the app; no card is shown without it.
bool hasModel(HeadphoneProduct product);

} // namespace velmora
