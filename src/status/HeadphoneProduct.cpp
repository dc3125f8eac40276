#include "status/HeadphoneProduct.h"

#include <QFile>

namespace velmora {

std::optional<HeadphoneProduct> headphoneProduct(const QString& systemImage) {
    static const std::pair<const char16_t*, HeadphoneProduct> symbols[] = {
        {u"airpods", HeadphoneProduct::airpods},
        {u"airpodspro", HeadphoneProduct::airpodsPro},
        {u"airpodsmax", HeadphoneProduct::overEar},
        {u"headphones", HeadphoneProduct::overEar},
        {u"beats.headphones", HeadphoneProduct::overEar},
        {u"earpods", HeadphoneProduct::wired},
    };
    for (const auto& [symbol, product] : symbols)
        if (systemImage == QStringView(symbol)) return product;
    return std::nullopt;
}

namespace {

// The model among the app's resources, named after the raw value.
QString modelPath(HeadphoneProduct product) {
    return QStringLiteral(":/Models/") + toRaw(product) + QStringLiteral(".usdz");
}

} // namespace

bool hasModel(HeadphoneProduct product) {
    return QFile::exists(modelPath(product));
}

} // namespace velmora
