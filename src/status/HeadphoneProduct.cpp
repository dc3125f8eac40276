/*
 * Turns a device's symbol name into a product and the product into a drawing and mesh that scenes
 * share. Lookups go through one path builder, so the existence check and the loader look at the
 * same file. The folder and the map of loaded models are process-wide and have no lock.
 */
#include "status/HeadphoneProduct.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <map>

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
    // Whole strings are compared, so "airpodspro" passes over the "airpods" row and row order does
    // not matter.
    for (const auto& [symbol, product] : symbols)
        if (systemImage == QStringView(symbol)) return product;
    return std::nullopt;
}

namespace {

QString& modelFolder() {
    static QString folder;
    return folder;
}

std::map<HeadphoneProduct, std::shared_ptr<const ProductModel>>& cache() {
    static std::map<HeadphoneProduct, std::shared_ptr<const ProductModel>> models;
    return models;
}

const QString productElement = QStringLiteral("product");

// The model among the app's resources, named after the raw value.
QString modelPath(HeadphoneProduct product) {
    // With no folder set, airpodsPro gives ":/Models/airpods-pro.svg".
    const QString folder = modelFolder().isEmpty() ? QStringLiteral(":/Models") : modelFolder();
    return folder + QLatin1Char('/') + toRaw(product) + QStringLiteral(".svg");
}

} // namespace

bool hasModel(HeadphoneProduct product) {
    return QFile::exists(modelPath(product));
}

// The bounds are read through m_renderer, which must stay declared before m_bounds.
ProductModel::ProductModel(std::shared_ptr<QSvgRenderer> renderer, ProductMesh mesh)
    : m_renderer(std::move(renderer))
    , m_bounds(m_renderer->boundsOnElement(productElement))
    , m_mesh(std::move(mesh)) {}

void ProductModel::draw(QPainter& painter) const {
    // Passing the element's own bounds as the target keeps its scale and place; without them it
    // would be stretched over the painter's whole viewport.
    m_renderer->render(&painter, productElement, m_bounds);
}

std::shared_ptr<const ProductModel> model(HeadphoneProduct product) {
    auto& models = cache();
    if (const auto found = models.find(product); found != models.end()) return found->second;
    const QString path = modelPath(product);
    if (!QFile::exists(path)) return nullptr;
    auto renderer = std::make_shared<QSvgRenderer>(path);
    if (!renderer->isValid() || !renderer->elementExists(productElement)) return nullptr;
    auto loaded = std::make_shared<const ProductModel>(std::move(renderer), ProductMesh::of(product));
    models[product] = loaded;
    return loaded;
}

void HeadphoneProductCache::clear() {
    // Scenes still holding a model keep it alive; the next model() call reads the file again.
    cache().clear();
}

bool HeadphoneProductCache::contains(HeadphoneProduct product) {
    return cache().count(product) > 0;
}

void HeadphoneProductCache::setFolderForTesting(const QString& folder) {
    modelFolder() = folder;
    // Entries are keyed by product alone, so models from the previous folder would otherwise still
    // be returned.
    clear();
}

} // namespace velmora
